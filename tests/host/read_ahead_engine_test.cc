// The read-ahead engine on its own, driven as the walk drives it: what its
// workers hand over is what the host says, and a stop or an interrupt ends
// their work at once, even in the middle of a file that would take minutes
// to read, leaving no thread running and no descriptor open. The tests
// follow the workers through the engine's hook (Plan::Reached) and wait
// for what it reports, never for a while.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/host_fixture.h"
#include "platform/posix/engine/read_ahead.h"
#include "platform/posix/engine/search.h"
#include "platform/posix/hostfs/listing.h"
#include "random.h"

namespace {

using hosttest::TempTree;

// Entries of a directory other than "." and "..".
size_t CountEntries(const char* path) {
  size_t n = 0;
  DIR* d = opendir(path);
  if (!d) return 0;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

// One more than the process holds: opendir's own.
size_t Descriptors() { return CountEntries("/proc/self/fd"); }

ahead::Listing List(int descriptor) {
  ahead::Listing entries;
  hostfs::ListDirectory(descriptor, false, [&](const char* name, bool isDirectory, bool plain) {
    entries.Add(name, strlen(name), isDirectory, plain);
  });
  return entries;
}

std::vector<std::string> Names(const ahead::Listing& listing) {
  std::vector<std::string> names;
  for (size_t i = 0; i < listing.size(); ++i) names.emplace_back(listing.Name(i), listing.NameLength(i));
  return names;
}

// The indices of a listing's directories.
std::vector<uint32_t> DirectoryIndices(const ahead::Listing& listing) {
  std::vector<uint32_t> directories;
  for (uint32_t i = 0; i < listing.size(); ++i)
    if (listing.IsDirectory(i)) directories.push_back(i);
  return directories;
}

// A file of `bytes` zero bytes that takes no room: reading it all takes
// minutes, so a search of it that is not cut short never ends in a test.
void Sparse(const std::string& path, off_t bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, bytes), 0) << path;
  close(fd);
}

constexpr off_t kHuge = off_t(4) << 40;  // 4 TiB

// Threads pthread_create may still start; -1: as many as the process can.
std::atomic<int> threadsAllowed{-1};
// Threads started through the wrapper whose function has not returned: a
// worker joined has returned from it.
std::atomic<int> liveThreads{0};

struct Started {
  void* (*Run)(void*);
  void* Argument;
};

void* RunCounted(void* started) {
  Started what = *static_cast<Started*>(started);
  delete static_cast<Started*>(started);
  void* result = what.Run(what.Argument);
  liveThreads--;
  return result;
}

}  // namespace

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument);
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument) {
  for (int allowed = threadsAllowed.load(); allowed >= 0;) {
    if (allowed == 0) return EAGAIN;
    if (threadsAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
  }
  liveThreads++;
  Started* started = new Started{run, argument};
  int error = __real_pthread_create(thread, attributes, RunCounted, started);
  if (error != 0) {
    liveThreads--;
    delete started;
  }
  return error;
}

namespace {

// Set by a signal handler on the walk's thread, as the break is.
volatile sig_atomic_t interrupt = 0;
void OnSignal(int) { interrupt = 1; }

// What the engine's hook has reported, under `seenLock`.
std::mutex seenLock;
std::condition_variable seenChange;
int tablesRead = 0;
bool quiet = false;
bool walkWaited = false;
std::vector<std::pair<const ahead::Table*, uint32_t>> begun;
// While set, the next worker to read a table is held before it hands it
// over (`heldTable`), until the walk waits for it.
bool holdNextTable = false;
const ahead::Table* heldTable = nullptr;
// While set, the most descriptors the process held as workers read tables.
bool watchDescriptors = false;
// The tables workers read, in the order they read them: each by the name
// of its entry that begins with "id." (none: "?").
std::vector<std::string> readOrder;
size_t mostDescriptors = 0;

// While set, a worker sleeps as it begins each entry, as a read from a
// cold disk blocks.
std::atomic<bool> entriesBlock{false};

void OnReach(ahead::Plan::Point point, const ahead::Table* table, uint32_t index) {
  struct BlockAfter {
    bool Blocks;
    ~BlockAfter() {
      if (Blocks) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } block{point == ahead::Plan::Point::EntryBegun && entriesBlock};
  std::lock_guard<std::mutex> hold(seenLock);
  switch (point) {
    case ahead::Plan::Point::TableRead:
      if (holdNextTable && !heldTable) {
        heldTable = table;
        seenChange.notify_all();
        std::unique_lock<std::mutex> held(seenLock, std::adopt_lock);
        seenChange.wait(held, [] { return !holdNextTable; });
        held.release();
      }
      ++tablesRead;
      {
        std::string id = "?";
        const ahead::Listing& entries = ahead::Entries(*table);
        for (size_t i = 0; i < entries.size(); ++i)
          if (strncmp(entries.Name(i), "id.", 3) == 0) id = entries.Name(i);
        readOrder.push_back(id);
      }
      if (watchDescriptors) mostDescriptors = std::max(mostDescriptors, Descriptors());
      break;
    case ahead::Plan::Point::EntryBegun:
      begun.emplace_back(table, index);
      break;
    case ahead::Plan::Point::EntryDone:
      break;
    case ahead::Plan::Point::WalkWaits:
      walkWaited = true;
      holdNextTable = false;  // the walk waits: the held worker goes on
      break;
    case ahead::Plan::Point::Quiet:
      quiet = true;
      break;
  }
  seenChange.notify_all();
}

// Waits until the hook has reported what `seen` looks for.
template <typename Seen>
void WaitUntil(Seen seen) {
  std::unique_lock<std::mutex> hold(seenLock);
  seenChange.wait(hold, seen);
}

bool Began(const ahead::Table* table, uint32_t index) {
  return std::find(begun.begin(), begun.end(), std::make_pair(table, index)) != begun.end();
}

// Starts an engine that reports to the hook, and waits until its workers
// all wait for work: from then on, a Quiet reported follows what the test
// queued.
std::unique_ptr<ahead::Engine> StartQuiet(ahead::Plan plan) {
  plan.Reached = OnReach;
  {
    std::lock_guard<std::mutex> hold(seenLock);
    tablesRead = 0;
    quiet = walkWaited = watchDescriptors = holdNextTable = false;
    heldTable = nullptr;
    begun.clear();
    readOrder.clear();
    mostDescriptors = 0;
  }
  std::unique_ptr<ahead::Engine> engine = ahead::Engine::Start(plan);
  if (engine) {
    WaitUntil([] { return quiet; });
    std::lock_guard<std::mutex> hold(seenLock);
    quiet = false;
  }
  return engine;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    interrupt = 0;
    descriptorsBefore = Descriptors();
    // a/ holds small files that contain the pattern or not, and
    // subdirectories; big/ holds files whose search would never end.
    tree.Dir("a");
    for (int i = 0; i < 30; ++i) tree.File("a/f" + std::to_string(i) + ".txt", i % 3 ? "plain" : "has needle");
    for (int d = 0; d < 8; ++d) {
      tree.Dir("a/d" + std::to_string(d));
      for (int i = 0; i < 5; ++i)
        tree.File("a/d" + std::to_string(d) + "/g" + std::to_string(i), std::string(size_t(d * 1000 + i), 'x'));
    }
    tree.Dir("big");
    for (int i = 0; i < 4; ++i) Sparse(tree.Path("big/huge" + std::to_string(i)), kHuge);
  }
  void TearDown() override { engine.reset(); }

  ahead::Plan SearchPlan(unsigned threads) {
    ahead::Plan plan;
    plan.Threads = threads;
    plan.Complete = true;
    plan.Search = true;
    plan.Patterns = ahead::PreparePatterns({"needle"}, false);
    plan.Interrupt = &interrupt;
    return plan;
  }

  // Begins reading ahead below the tree's directory `name` (the engine
  // keeps a descriptor of its own), its entries listed into `entries`;
  // null when it cannot.
  ahead::TableRef BeginBelow(const std::string& name, ahead::Listing& entries) {
    int root = open(tree.Path(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(root, 0) << name;
    if (root < 0) return nullptr;
    entries = List(root);
    ahead::TableRef table = engine->Begin(root, entries, {});
    close(root);
    return table;
  }

  // Nothing of the engine left: no worker running, as many descriptors.
  void ExpectNothingLeft() {
    EXPECT_EQ(liveThreads.load(), 0);
    EXPECT_EQ(Descriptors(), descriptorsBefore);
  }

  TempTree tree;
  std::unique_ptr<ahead::Engine> engine;
  size_t descriptorsBefore = 0;
};

// One walk of a directory through an engine started by StartQuiet, once
// its workers have done all they could: every subdirectory's table and
// every file's facts are handed over, and agree with the host.
// `searched`: the plan searches files for "needle".
void WalkAndCompare(ahead::Engine& engine, int root, const std::string& path, bool searched = true) {
  ahead::Listing entries = List(root);
  ahead::TableRef table = engine.Begin(root, entries, {});
  ASSERT_TRUE(table);
  WaitUntil([] { return quiet; });
  std::vector<std::string> names = Names(entries);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const std::string& name = names[i];
    if (entries.IsDirectory(i)) {
      ahead::TableRef child = engine.Child(table, i, name);
      EXPECT_TRUE(child) << name;
      if (!child) continue;
      int fresh = openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_GE(fresh, 0);
      if (fresh < 0) continue;
      ahead::Listing own = List(fresh);
      close(fresh);
      EXPECT_EQ(Names(ahead::Entries(*child)), Names(own)) << name;
      struct stat info;
      EXPECT_EQ(fstatat(root, name.c_str(), &info, 0), 0);
      EXPECT_EQ(ahead::Inode(*child), info.st_ino);
      continue;
    }
    ahead::Facts facts;
    EXPECT_TRUE(engine.TakeFacts(*table, i, facts)) << name;
    struct stat info;
    EXPECT_EQ(fstatat(root, name.c_str(), &info, 0), 0);
    EXPECT_TRUE(facts.Stated);
    EXPECT_EQ(facts.Inode, info.st_ino) << name;
    EXPECT_EQ(facts.Size, int64_t(info.st_size)) << name;
    std::string content = hosttest::ReadBytes(path + "/" + name);
    EXPECT_EQ(facts.Contains, !searched ? -1 : content.find("needle") != std::string::npos ? 1 : 0) << name;
  }
  engine.End(table);
}

// Searches and stats alone: workers take their runs of entries in
// different orders, and every entry of each is handed over.
TEST_F(Engine, HandsOverWhatTheHostSays) {
  for (bool searched : {true, false}) {
    SCOPED_TRACE(searched ? "search" : "stats");
    ahead::Plan plan = SearchPlan(4);
    if (!searched) {
      plan.Search = false;
      plan.Patterns = nullptr;
    }
    engine = StartQuiet(plan);
    ASSERT_TRUE(engine);
    int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    WalkAndCompare(*engine, root, tree.Path("a"), searched);
    close(root);
    engine.reset();
    ExpectNothingLeft();
  }
}

// Entries completed ahead only where the plan wants them (the names a
// mask takes): a worker never begins another, the walk gets the facts of
// those it wants and completes the rest itself.
TEST_F(Engine, OnlyTheEntriesWantedAreCompletedAhead) {
  ahead::Plan plan = SearchPlan(3);
  plan.Prepare = [](const ahead::Listing& listed) -> std::shared_ptr<void> {
    return std::make_shared<std::vector<std::string>>(Names(listed));
  };
  // "g1" and "g3" of each subdirectory.
  plan.Wanted = [](const void* prepared, uint32_t index) {
    const std::string& name = (*static_cast<const std::vector<std::string>*>(prepared))[index];
    return name == "g1" || name == "g3";
  };
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("a", entries);
  ASSERT_TRUE(table);
  WaitUntil([] { return quiet; });
  std::vector<std::string> names = Names(entries);
  int wanted = 0;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (!entries.IsDirectory(i)) continue;
    ahead::TableRef child = engine->Child(table, i, names[i]);
    ASSERT_TRUE(child) << names[i];
    WaitUntil([] { return quiet; });
    std::vector<std::string> childNames = Names(ahead::Entries(*child));
    for (uint32_t k = 0; k < childNames.size(); ++k) {
      bool wants = childNames[k] == "g1" || childNames[k] == "g3";
      {
        std::lock_guard<std::mutex> hold(seenLock);
        EXPECT_EQ(Began(child.get(), k), wants) << names[i] << "/" << childNames[k];
      }
      ahead::Facts facts;
      EXPECT_EQ(engine->TakeFacts(*child, k, facts), wants) << names[i] << "/" << childNames[k];
      if (!wants) continue;
      ++wanted;
      struct stat info;
      ASSERT_EQ(stat(tree.Path("a/" + names[i] + "/" + childNames[k]).c_str(), &info), 0);
      EXPECT_EQ(facts.Size, int64_t(info.st_size)) << names[i] << "/" << childNames[k];
      EXPECT_EQ(facts.Contains, 0) << names[i] << "/" << childNames[k];
    }
    engine->End(child);
  }
  EXPECT_EQ(wanted, 16);  // two in each of the eight subdirectories
  engine->End(table);
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// The walk comes to a table a worker is still reading (held in the hook
// until the walk waits): it waits for that worker and gets the table as
// the worker read it, not a table of its own or none.
TEST_F(Engine, TheWalkWaitsForATableInAWorkersHands) {
  ahead::Plan plan;
  plan.Threads = 1;
  plan.Prepare = [](const ahead::Listing&) -> std::shared_ptr<void> { return std::make_shared<int>(1); };
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  {
    std::lock_guard<std::mutex> hold(seenLock);
    holdNextTable = true;
  }
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("a", entries);
  ASSERT_TRUE(table);
  uint32_t first = 0;
  while (first < entries.size() && !entries.IsDirectory(first)) ++first;
  ASSERT_LT(first, entries.size());
  // The one worker reads the first subdirectory first.
  WaitUntil([] { return heldTable != nullptr; });
  ahead::TableRef child = engine->Child(table, first, entries.Name(first));
  ASSERT_TRUE(child);
  EXPECT_TRUE(walkWaited);
  EXPECT_EQ(child.get(), heldTable);
  EXPECT_TRUE(ahead::TakePrepared(*child));
  EXPECT_EQ(ahead::Entries(*child).size(), 5u);
  child.reset();
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// A worker in the middle of a file that would take minutes: the stop
// takes it out of the file and joins it, and every table's descriptor is
// closed once the walk lets go of its tables.
TEST_F(Engine, StopEndsWorkersInTheMiddleOfAFile) {
  engine = StartQuiet(SearchPlan(4));
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("big", entries);
  ASSERT_TRUE(table);
  WaitUntil([&] { return Began(table.get(), 0); });
  engine.reset();
  EXPECT_EQ(liveThreads.load(), 0);
  table.reset();
  EXPECT_EQ(Descriptors(), descriptorsBefore);
}

// The walk waiting for the worker that is in such a file gives up when a
// break's signal sets the interrupt, and can then stop the engine.
TEST_F(Engine, AWaitForAWorkerEndsAtTheInterrupt) {
  engine = StartQuiet(SearchPlan(2));
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("big", entries);
  ASSERT_TRUE(table);
  // The worker has taken the file: the walk is to wait for it.
  WaitUntil([&] { return Began(table.get(), 0); });
  struct sigaction action = {}, old;
  action.sa_handler = OnSignal;
  sigaction(SIGUSR1, &action, &old);
  pthread_t walk = pthread_self();
  std::thread breaker([walk] {
    WaitUntil([] { return walkWaited; });
    pthread_kill(walk, SIGUSR1);
  });
  ahead::Facts facts;
  EXPECT_FALSE(engine->TakeFacts(*table, 0, facts));
  breaker.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(walkWaited);
  EXPECT_EQ(interrupt, 1);
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// A stop with tables read ahead and held by nobody but the engine, deep
// below the root: all of them are closed.
TEST_F(Engine, StopClosesTablesReadAhead) {
  std::string path = "deep";
  tree.Dir(path);
  for (int i = 0; i < 40; ++i) {
    tree.Dir(path + "/s" + std::to_string(i));
    path += "/n" + std::to_string(i);
    tree.Dir(path);
  }
  ahead::Plan plan;
  plan.Threads = 3;
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("deep", entries);
  ASSERT_TRUE(table);
  WaitUntil([] { return quiet; });
  EXPECT_EQ(tablesRead, 80);  // every s and n below the root
  // Walk one table down, then leave the rest to the engine.
  uint32_t first = 0;
  while (first < entries.size() && !entries.IsDirectory(first)) ++first;
  ASSERT_LT(first, entries.size());
  ahead::TableRef child = engine->Child(table, first, entries.Name(first));
  EXPECT_TRUE(child);
  child.reset();
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// The process may open few descriptors: however many tables lie ahead,
// the engine holds well below the limit, and gives back all but the
// walk's own when the walk runs short.
TEST_F(Engine, TablesAheadStayWellBelowTheDescriptorLimit) {
  tree.Dir("wide");
  for (int i = 0; i < 300; ++i) {
    tree.Dir("wide/s" + std::to_string(i));
    tree.Dir("wide/s" + std::to_string(i) + "/t");
  }
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  constexpr rlim_t kLimit = 200;
  ASSERT_LE(descriptorsBefore + 10, kLimit);
  struct rlimit lowered = saved;
  lowered.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ahead::Plan plan;
  plan.Threads = 4;
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  {
    std::lock_guard<std::mutex> hold(seenLock);
    watchDescriptors = true;
  }
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("wide", entries);
  ASSERT_TRUE(table);
  // The workers read until the window or the budget is full.
  WaitUntil([] { return quiet; });
  {
    std::lock_guard<std::mutex> hold(seenLock);
    watchDescriptors = false;
    EXPECT_GT(tablesRead, 0);
    EXPECT_LE(mostDescriptors - descriptorsBefore, kLimit / 2);
  }
  engine->Relieve();
  EXPECT_EQ(Descriptors(), descriptorsBefore + 1);  // the root's copy, which the walk holds
  // The walk goes on: a subdirectory the engine let go is the walk's to read.
  uint32_t first = 0;
  while (first < entries.size() && !entries.IsDirectory(first)) ++first;
  ASSERT_LT(first, entries.size());
  ahead::TableRef child = engine->Child(table, first, entries.Name(first));
  if (child) {
    EXPECT_EQ(ahead::Entries(*child).size(), 1u);
  }
  child.reset();
  table.reset();
  engine.reset();
  setrlimit(RLIMIT_NOFILE, &saved);
  ExpectNothingLeft();
}

// The process has no descriptor left for the workers (the limit lowered
// under them once the walk holds its tree's): what a worker could not
// open, a table or a file to search, is never handed over as empty or as
// not holding the text; the walk gets nothing for it and reads it itself.
TEST_F(Engine, WhatWorkersCannotOpenIsLeftToTheWalk) {
  int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  ahead::Listing entries = List(root);
  std::vector<std::string> names = Names(entries);
  // What the host holds, read while descriptors are there.
  std::vector<std::vector<std::string>> listed(entries.size());
  std::vector<int> contains(entries.size(), -1);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries.IsDirectory(i)) {
      int sub = openat(root, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(sub, 0);
      listed[i] = Names(List(sub));
      close(sub);
    } else {
      contains[i] = hosttest::ReadBytes(tree.Path("a/" + names[i])).find("needle") != std::string::npos;
    }
  }
  engine = StartQuiet(SearchPlan(4));
  ASSERT_TRUE(engine);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // One descriptor to be had, which the engine's copy of the root takes:
  // the lowest free one is one below the limit.
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct rlimit lowered = saved;
  lowered.rlim_cur = rlim_t(lowest) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ahead::TableRef table = engine->Begin(root, entries, {});
  ASSERT_TRUE(table);
  int probe = open("/", O_RDONLY);
  EXPECT_LT(probe, 0);
  EXPECT_EQ(errno, EMFILE);
  if (probe >= 0) close(probe);
  // The workers have tried all they could.
  WaitUntil([] { return quiet; });
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries.IsDirectory(i)) {
      ahead::TableRef child = engine->Child(table, i, names[i]);
      if (child) {
        EXPECT_EQ(Names(ahead::Entries(*child)), listed[i]) << names[i];
      }
      continue;
    }
    ahead::Facts facts;
    if (engine->TakeFacts(*table, i, facts)) {
      EXPECT_EQ(facts.Contains, contains[i]) << names[i];
    }
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  engine->End(table);
  table.reset();
  close(root);
  engine.reset();
  ExpectNothingLeft();
}

// Threads the process has no room for: pthread_create fails as it fails
// at the process's limits (EAGAIN), through the wrapper above, which the
// unit tests' link puts before the engine's calls. The engine works with
// the workers it could start, or does not run when it could start none;
// it tries no further ones as the walk goes on.
TEST_F(Engine, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
  struct Case {
    int Allowed;
    bool Running;
  };
  for (const Case& c : {Case{0, false}, Case{2, true}}) {
    threadsAllowed = c.Allowed;
    ahead::Plan plan = SearchPlan(6);
    plan.MostThreads = 10;
    engine = StartQuiet(plan);
    EXPECT_EQ(bool(engine), c.Running) << c.Allowed;
    EXPECT_EQ(liveThreads.load(), c.Allowed) << c.Allowed;
    if (engine) {
      int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(root, 0);
      WalkAndCompare(*engine, root, tree.Path("a"));
      close(root);
    }
    engine.reset();
    threadsAllowed = -1;
    ExpectNothingLeft();
  }
}

// Searches whose reads keep blocking (a cold disk) get more workers, up
// to the plan's most: threads that wait take no core, and more reads are
// in flight. The facts handed over stay right.
TEST_F(Engine, SearchesThatKeepWaitingGetMoreWorkers) {
  constexpr int kDirectories = 120;
  tree.Dir("w");
  for (int d = 0; d < kDirectories; ++d) {
    tree.Dir("w/d" + std::to_string(d));
    tree.File("w/d" + std::to_string(d) + "/f", d % 2 ? "plain" : "has needle");
  }
  ahead::Plan plan = SearchPlan(2);
  plan.MostSearchThreads = 6;
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  EXPECT_EQ(liveThreads.load(), 2);
  entriesBlock = true;
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("w", entries);
  ASSERT_TRUE(table);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    std::string name = entries.Name(i);
    ahead::TableRef child = engine->Child(table, i, name);
    ASSERT_TRUE(child) << name;
    ASSERT_EQ(ahead::Entries(*child).size(), 1u) << name;
    // Each file is a worker's: the walk comes to it once a worker has
    // begun it (and sleeps in it), and waits for the worker.
    const ahead::Table* read = child.get();
    WaitUntil([read] { return Began(read, 0); });
    ahead::Facts facts;
    ASSERT_TRUE(engine->TakeFacts(*child, 0, facts)) << name;
    EXPECT_EQ(facts.Contains, std::stoi(name.substr(1)) % 2 ? 0 : 1) << name;
    // A table made later may take this one's address.
    std::lock_guard<std::mutex> hold(seenLock);
    begun.erase(std::remove(begun.begin(), begun.end(), std::make_pair(read, 0u)), begun.end());
  }
  engine->End(table);
  entriesBlock = false;
  EXPECT_EQ(liveThreads.load(), 6);
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// A tree begun in a directory the walk is already in (workers started in
// the middle of a walk): the subdirectories before the one it went down
// are done and not read again; those after it are read ahead.
TEST_F(Engine, ATreeBegunFromAnEntryLeavesWhatLiesBefore) {
  ahead::Plan plan;
  plan.Threads = 2;
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  ahead::Listing entries = List(root);
  std::vector<uint32_t> directories = DirectoryIndices(entries);
  ASSERT_EQ(directories.size(), 8u);
  uint32_t from = directories[4] + 1;  // the walk is in the fifth
  ahead::TableRef table = engine->Begin(root, entries, {}, from);
  close(root);
  ASSERT_TRUE(table);
  // Only those after it are read.
  WaitUntil([] { return quiet; });
  EXPECT_EQ(tablesRead, 3);
  for (uint32_t index : directories) {
    std::string name = entries.Name(index);
    ahead::TableRef child = engine->Child(table, index, name);
    if (index < from) {
      EXPECT_FALSE(child) << name;
    } else {
      ASSERT_TRUE(child) << name;
      EXPECT_EQ(ahead::Entries(*child).size(), 5u) << name;
    }
  }
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// Subdirectories the walk passes by without taking their tables (as a
// walk that skips directories does) leave the window: with room for two
// tables, every table the walk takes after skipping one was still read by
// a worker, and nothing read ahead stays open.
TEST_F(Engine, TablesPassedByLeaveTheWindow) {
  ahead::Plan plan;
  plan.Threads = 2;
  plan.WindowTables = 2;
  plan.Prepare = [](const ahead::Listing&) -> std::shared_ptr<void> { return std::make_shared<int>(0); };
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("a", entries);
  ASSERT_TRUE(table);
  std::vector<uint32_t> directories = DirectoryIndices(entries);
  ASSERT_EQ(directories.size(), 8u);
  // The tables read once the workers are quiet with at least `least` read:
  // a worker woken for nothing (the window not yet given back) goes quiet
  // again before the reads that follow, so quiet alone may come early.
  // Any more than `least` read is seen as well.
  auto readWhenQuiet = [](int least) {
    std::unique_lock<std::mutex> hold(seenLock);
    seenChange.wait_for(hold, std::chrono::seconds(30), [&] { return quiet && tablesRead >= least; });
    return tablesRead;
  };
  EXPECT_EQ(readWhenQuiet(2), 2);
  // Every other one is skipped: it and the one taken leave the window,
  // and the workers read the next two.
  for (size_t d = 1; d < directories.size(); d += 2) {
    {
      std::lock_guard<std::mutex> hold(seenLock);
      quiet = false;
    }
    std::string name = entries.Name(directories[d]);
    ahead::TableRef child = engine->Child(table, directories[d], name);
    ASSERT_TRUE(child) << name;
    EXPECT_TRUE(ahead::TakePrepared(*child)) << name << ": read by the walk";
    EXPECT_EQ(ahead::Entries(*child).size(), 5u) << name;
    if (d + 2 < directories.size()) {
      EXPECT_EQ(readWhenQuiet(int(d) + 3), int(d) + 3) << name;
    }
  }
  engine->End(table);
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

// Tables read before their turn: the subdirectories of a tree's root,
// then one below them that holds many subdirectories, and only then the
// rest in the walk's order. One worker reads them in just that order, and
// the walk, going depth first, is handed every table as the host lists it
// and read by the worker, whatever order they were read in.
TEST_F(Engine, TablesReadBeforeTheirTurnAreHandedOverInTheWalksOrder) {
  // w/p0..p2, each with q0..q2 and an id file; p0/many with r0..r9.
  std::vector<std::string> directories;
  auto dir = [&](const std::string& path) {
    tree.Dir("w/" + path);
    std::string id = path;
    std::replace(id.begin(), id.end(), '/', '.');
    tree.File("w/" + path + "/id." + id, "");
    directories.push_back(path);
  };
  tree.Dir("w");
  for (int p = 0; p < 3; ++p) {
    std::string top = "p" + std::to_string(p);
    dir(top);
    for (int q = 0; q < 3; ++q) dir(top + "/q" + std::to_string(q));
  }
  dir("p0/many");
  for (int r = 0; r < 10; ++r) dir("p0/many/r" + std::to_string(r));
  struct stat many;
  ASSERT_EQ(stat(tree.Path("w/p0/many").c_str(), &many), 0);

  ahead::Plan plan;
  plan.Threads = 1;
  plan.Prepare = [](const ahead::Listing&) -> std::shared_ptr<void> { return std::make_shared<int>(0); };
  engine = StartQuiet(plan);
  ASSERT_TRUE(engine);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("w", entries);
  ASSERT_TRUE(table);
  WaitUntil([] { return quiet; });
  {
    std::lock_guard<std::mutex> hold(seenLock);
    ASSERT_EQ(readOrder.size(), directories.size());
    std::vector<std::string> tops;
    for (uint32_t i = 0; i < entries.size(); ++i)
      if (entries.IsDirectory(i)) tops.push_back(std::string("id.") + entries.Name(i));
    EXPECT_EQ(std::vector<std::string>(readOrder.begin(), readOrder.begin() + 3), tops);
    // Where the links of a directory count its subdirectories.
    if (many.st_nlink >= 12) {
      EXPECT_EQ(readOrder[3], "id.p0.many");
    }
  }

  // Depth first, as the walk goes.
  size_t handed = 0;
  std::function<void(const ahead::TableRef&, const std::string&)> walk = [&](const ahead::TableRef& at,
                                                                              const std::string& path) {
    const ahead::Listing& listed = ahead::Entries(*at);
    for (uint32_t i = 0; i < listed.size(); ++i) {
      if (!listed.IsDirectory(i)) continue;
      std::string name = listed.Name(i);
      std::string below = path.empty() ? name : path + "/" + name;
      ahead::TableRef child = engine->Child(at, i, name);
      ASSERT_TRUE(child) << below;
      EXPECT_TRUE(ahead::TakePrepared(*child)) << below << ": read by the walk";
      int fresh = open(tree.Path("w/" + below).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(fresh, 0) << below;
      EXPECT_EQ(Names(ahead::Entries(*child)), Names(List(fresh))) << below;
      close(fresh);
      ++handed;
      walk(child, below);
    }
  };
  walk(table, "");
  EXPECT_EQ(handed, directories.size());
  EXPECT_FALSE(walkWaited);
  engine->End(table);
  table.reset();
  engine.reset();
  ExpectNothingLeft();
}

}  // namespace

