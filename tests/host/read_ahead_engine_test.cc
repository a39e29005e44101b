// The read-ahead engine on its own, driven as the walk drives it: what its
// workers hand over is what the host says, and a stop or an interrupt ends
// their work at once, even in the middle of a file that would take minutes
// to read, leaving no thread running and no descriptor open.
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
#include <string>
#include <thread>
#include <vector>

#include "host/host_fixture.h"
#include "platform/posix/engine/listing.h"
#include "platform/posix/engine/read_ahead.h"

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

size_t Threads() { return CountEntries("/proc/self/task"); }

// The threads once those joined have left /proc: a thread's join returns
// when it has let go of its stack, a moment before the kernel takes its
// task away. The bound only keeps a thread that never ends from hanging
// the test.
size_t ThreadsAfterJoins(size_t expected) {
  size_t now = Threads();
  for (int wait = 0; now > expected && wait < 1000; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = Threads();
  }
  return now;
}
// One more than the process holds: opendir's own.
size_t Descriptors() { return CountEntries("/proc/self/fd"); }

ahead::Listing List(int descriptor) {
  ahead::Listing entries;
  ahead::ListDirectory(descriptor, false, [&](const char* name, bool isDirectory, bool plain) {
    entries.Add(name, strlen(name), isDirectory, plain);
  });
  return entries;
}

std::vector<std::string> Names(const ahead::Listing& listing) {
  std::vector<std::string> names;
  for (size_t i = 0; i < listing.size(); ++i) names.emplace_back(listing.Name(i), listing.NameLength(i));
  return names;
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

}  // namespace

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument);
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument) {
  for (int allowed = threadsAllowed.load(); allowed >= 0;) {
    if (allowed == 0) return EAGAIN;
    if (threadsAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
  }
  return __real_pthread_create(thread, attributes, run, argument);
}

namespace {

// Set by a signal handler on the walk's thread, as the break is.
volatile sig_atomic_t interrupt = 0;

// Tables the workers have read (through the plan's Prepare hook).
std::atomic<int> tablesRead{0};
std::shared_ptr<void> CountTable(const ahead::Listing&) {
  tablesRead++;
  return nullptr;
}
void OnSignal(int) { interrupt = 1; }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    interrupt = 0;
    // A thread started and ended first: a sanitizer's runtime starts a
    // thread of its own with the first one, and it should count as before.
    std::thread([] {}).join();
    threadsBefore = Threads();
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
  void TearDown() override { ahead::Stop(); }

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
    ahead::TableRef table = ahead::Begin(root, entries, {});
    close(root);
    return table;
  }

  // Nothing of the engine left: no more threads than before (a thread
  // joined before the test began may still have been listed then) and as
  // many descriptors.
  void ExpectNothingLeft() {
    EXPECT_LE(ThreadsAfterJoins(threadsBefore), threadsBefore);
    EXPECT_EQ(Descriptors(), descriptorsBefore);
  }

  TempTree tree;
  size_t threadsBefore = 0, descriptorsBefore = 0;
};

// One walk of a directory through the engine: every table and every entry's
// facts it hands over agree with the host; the count of facts handed over
// (the walk did the others itself).
size_t WalkAndCompare(int root, const std::string& path) {
  ahead::Listing entries = List(root);
  int subdirectories = 0;
  for (uint32_t i = 0; i < entries.size(); ++i) subdirectories += entries.IsDirectory(i);
  tablesRead = 0;
  ahead::TableRef table = ahead::Begin(root, entries, {});
  EXPECT_TRUE(table);
  if (!table) return 0;
  // The workers have been scheduled and have read every subdirectory's
  // table (they take the files' runs between them, in listing order)
  // before the walk comes to the first entry: otherwise, on a loaded
  // machine, the walk could come to every file before a worker wakes.
  // The bound only keeps a broken engine from hanging the test.
  for (int wait = 0; tablesRead < subdirectories && wait < 10000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  size_t taken = 0;
  std::vector<std::string> names = Names(entries);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const std::string& name = names[i];
    if (entries.IsDirectory(i)) {
      ahead::TableRef child = ahead::Child(table, i, name);
      if (!child) continue;  // the walk would read it itself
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
    if (!ahead::TakeFacts(*table, i, facts)) continue;
    ++taken;
    struct stat info;
    EXPECT_EQ(fstatat(root, name.c_str(), &info, 0), 0);
    EXPECT_TRUE(facts.Stated);
    EXPECT_EQ(facts.Inode, info.st_ino) << name;
    EXPECT_EQ(facts.Size, int64_t(info.st_size)) << name;
    std::string content = hosttest::ReadBytes(path + "/" + name);
    EXPECT_EQ(facts.Contains, content.find("needle") != std::string::npos ? 1 : 0) << name;
  }
  ahead::End(table);
  return taken;
}

TEST_F(Engine, HandsOverWhatTheHostSays) {
  ahead::Plan plan = SearchPlan(4);
  plan.Prepare = CountTable;
  ahead::Start(plan);
  ASSERT_TRUE(ahead::Running());
  int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  // A worker that took a run may still be descheduled before it begins
  // on its first file, so the walk is made again until the workers have
  // handed over facts (which the comparison then checks).
  size_t taken = 0;
  for (int walk = 0; walk < 20 && taken == 0; ++walk) taken = WalkAndCompare(root, tree.Path("a"));
  EXPECT_GT(taken, 0u);
  close(root);
  ahead::Stop();
  EXPECT_FALSE(ahead::Running());
  ExpectNothingLeft();
}

// Workers in the middle of files that would take minutes each: the stop
// takes them out of the files and joins them, and every table's descriptor
// is closed once the walk lets go of its tables.
TEST_F(Engine, StopEndsWorkersInTheMiddleOfAFile) {
  ahead::Start(SearchPlan(4));
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("big", entries);
  ASSERT_TRUE(table);
  // Let the workers get well into the files (no figure depends on it).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ahead::Stop();
  EXPECT_FALSE(ahead::Running());
  EXPECT_LE(ThreadsAfterJoins(threadsBefore), threadsBefore);
  table.reset();
  EXPECT_EQ(Descriptors(), descriptorsBefore);
}

// The walk waiting for a worker that is in such a file gives up as soon as
// the interrupt is set (a break), and can then stop the engine.
TEST_F(Engine, AWaitForAWorkerEndsAtTheInterrupt) {
  ahead::Start(SearchPlan(2));
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("big", entries);
  ASSERT_TRUE(table);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  struct sigaction action = {}, old;
  action.sa_handler = OnSignal;
  sigaction(SIGUSR1, &action, &old);
  pthread_t walk = pthread_self();
  std::thread breaker([walk] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(walk, SIGUSR1);
  });
  ahead::Facts facts;
  // Either no worker has begun on the file (the walk's now) or the wait
  // for the one at it ends at the interrupt: no facts either way.
  EXPECT_FALSE(ahead::TakeFacts(*table, 0, facts));
  breaker.join();
  sigaction(SIGUSR1, &old, nullptr);
  table.reset();
  ahead::Stop();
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
  ahead::Start(plan);
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("deep", entries);
  ASSERT_TRUE(table);
  // Walk one table down, then leave the rest to the engine.
  uint32_t first = 0;
  while (first < entries.size() && !entries.IsDirectory(first)) ++first;
  ASSERT_LT(first, entries.size());
  ahead::TableRef child = ahead::Child(table, first, entries.Name(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.reset();
  table.reset();
  ahead::Stop();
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
  plan.Prepare = CountTable;
  tablesRead = 0;
  ahead::Start(plan);
  ASSERT_TRUE(ahead::Running());
  ahead::Listing entries;
  ahead::TableRef table = BeginBelow("wide", entries);
  ASSERT_TRUE(table);
  // The workers read until the window or the budget is full: wait until
  // no more tables come (the bound only keeps a broken engine from
  // hanging the test), watching what the process holds.
  size_t most = 0;
  for (int quiet = 0, wait = 0; quiet < 50 && wait < 5000; ++wait) {
    int before = tablesRead;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    most = std::max(most, Descriptors() - descriptorsBefore);
    quiet = tablesRead == before ? quiet + 1 : 0;
  }
  EXPECT_GT(tablesRead, 0);
  EXPECT_LE(most, kLimit / 2);
  ahead::Relieve();
  EXPECT_EQ(Descriptors(), descriptorsBefore + 1);  // the root's copy, which the walk holds
  // The walk goes on: a subdirectory the engine let go is the walk's to read.
  uint32_t first = 0;
  while (first < entries.size() && !entries.IsDirectory(first)) ++first;
  ASSERT_LT(first, entries.size());
  ahead::TableRef child = ahead::Child(table, first, entries.Name(first));
  if (child) {
    EXPECT_EQ(ahead::Entries(*child).size(), 1u);
  }
  child.reset();
  table.reset();
  ahead::Stop();
  setrlimit(RLIMIT_NOFILE, &saved);
  ExpectNothingLeft();
}

// The process runs out of descriptors while the workers are at it (the
// limit lowered under them): what a worker could not open, a table or a
// file to search, is never handed over as empty or as not holding the
// text; the walk gets nothing for it and reads it itself.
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
  ahead::Start(SearchPlan(4));
  ASSERT_TRUE(ahead::Running());
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  ahead::TableRef table = ahead::Begin(root, entries, {});
  ASSERT_TRUE(table);
  // No descriptor to be had: the lowest free one is the limit.
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct rlimit lowered = saved;
  lowered.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  int probe = open("/", O_RDONLY);
  EXPECT_LT(probe, 0);
  EXPECT_EQ(errno, EMFILE);
  if (probe >= 0) close(probe);
  // Let the workers try (no figure depends on it).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries.IsDirectory(i)) {
      ahead::TableRef child = ahead::Child(table, i, names[i]);
      if (child) {
        EXPECT_EQ(Names(ahead::Entries(*child)), listed[i]) << names[i];
      }
      continue;
    }
    ahead::Facts facts;
    if (ahead::TakeFacts(*table, i, facts)) {
      EXPECT_EQ(facts.Contains, contains[i]) << names[i];
    }
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  ahead::End(table);
  table.reset();
  close(root);
  ahead::Stop();
  ExpectNothingLeft();
}

// Threads the process has no room for: pthread_create fails as it fails
// at the process's limits (EAGAIN), through the wrapper below, which the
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
    plan.Prepare = CountTable;
    ahead::Start(plan);
    EXPECT_EQ(ahead::Running(), c.Running) << c.Allowed;
    EXPECT_LE(Threads(), threadsBefore + size_t(c.Allowed)) << c.Allowed;
    if (c.Running) {
      int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(root, 0);
      size_t taken = 0;
      for (int walk = 0; walk < 20 && taken == 0; ++walk) taken = WalkAndCompare(root, tree.Path("a"));
      EXPECT_GT(taken, 0u);
      close(root);
    }
    ahead::Stop();
    threadsAllowed = -1;
    ExpectNothingLeft();
  }
}

// A tree begun in a directory the walk is already in (workers started in
// the middle of a walk): the subdirectories before the one it went down
// are done and not read again; those after it are read ahead.
TEST_F(Engine, ATreeBegunFromAnEntryLeavesWhatLiesBefore) {
  ahead::Plan plan;
  plan.Threads = 2;
  ahead::Start(plan);
  int root = open(tree.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  ahead::Listing entries = List(root);
  std::vector<uint32_t> directories;
  for (uint32_t i = 0; i < entries.size(); ++i)
    if (entries.IsDirectory(i)) directories.push_back(i);
  ASSERT_EQ(directories.size(), 8u);
  uint32_t from = directories[4] + 1;  // the walk is in the fifth
  ahead::TableRef table = ahead::Begin(root, entries, {}, from);
  close(root);
  ASSERT_TRUE(table);
  for (uint32_t index : directories) {
    std::string name = entries.Name(index);
    ahead::TableRef child = ahead::Child(table, index, name);
    if (index < from) {
      EXPECT_FALSE(child) << name;
    } else {
      ASSERT_TRUE(child) << name;
      EXPECT_EQ(ahead::Entries(*child).size(), 5u) << name;
    }
  }
  table.reset();
  ahead::Stop();
  ExpectNothingLeft();
}

}  // namespace

