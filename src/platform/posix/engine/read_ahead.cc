// The engine's tables, queue and workers.
//
// Every table has a key: its tree's number, then the index of each
// directory on the way down from the tree's root. Keys in order are the
// walk's depth-first order, so the workers always take the queued work
// nearest to the walk: a table to read (queued as soon as its parent's
// table is read) or a run of entries of a table to complete (key: the
// table's key and the index of the run's first entry, which comes before
// the subdirectory at that index). The walk takes tables in key order;
// what it has passed by is dropped. A few tables are read before their
// turn (the subdirectories of a tree's root, and below them large
// directories: kEarlyDepth): the walk still takes them in key order.
//
// Entries are claimed one by one (a slot's state: free, a worker's, done,
// the walk's), so the walk never waits for an entry no worker has begun,
// and never waits for a table no worker has begun either: it reads that
// one itself.
//
// Tables are claimed the same way (pending, a worker's, ready, the
// walk's, dropped), and each table holds its subdirectories' tables in
// listing order: the walk finds the next one there and takes it, or
// drops those it passes by, without the engine's lock. The lock guards
// the queues of work alone, which workers take from nearest the walk
// first; the walk takes it only to queue more (every few dozen
// subdirectories, every chunk of entries) and to wake workers.
#include "platform/posix/engine/read_ahead.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif
#include <time.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <queue>


#include "platform/posix/engine/search.h"
#include "platform/posix/hostfs/extended.h"
#include "platform/posix/hostfs/listing.h"
#include "platform/posix/hostfs/regular.h"

namespace ahead {

typedef std::vector<uint32_t> Key;

namespace {

// Descriptors held by the engine's tables and its workers' files, whether
// the engine runs or not (tables outlive it in the walk's hands).
std::atomic<long> heldDescriptors{0};

// Whether an open failed for want of descriptors, which a later open (the
// walk's, once others are closed) may well get.
bool ShortOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

int Counted(int descriptor) {
  if (descriptor >= 0) heldDescriptors.fetch_add(1, std::memory_order_relaxed);
  return descriptor;
}

void CloseCounted(int descriptor) {
  close(descriptor);
  heldDescriptors.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

enum class TableState { Pending, Busy, Ready, Taken, Dropped };
enum SlotState : uint8_t { kFree, kWorking, kDone, kWalks };

struct Slot {
  std::atomic<uint8_t> State{kFree};
  uint64_t Started = 0;  // the change count when the worker began
  Facts Found;
};

// The slots of a stretch of a table's entries. A table holds the chunks
// from the walk's position to as far as completion is queued; runs hold
// the chunk they work in, so a chunk the walk has passed lives on only
// while a worker is still in it.
constexpr uint32_t kChunk = 256;
struct Chunk {
  explicit Chunk(uint32_t count) : Slots(new Slot[count]) {}
  std::unique_ptr<Slot[]> Slots;     // kChunk, fewer in a table's last chunk
  std::atomic<bool> Passed{false};  // the walk is beyond it: nothing in it is wanted
};
typedef std::shared_ptr<Chunk> ChunkRef;

struct Table : std::enable_shared_from_this<Table> {
  Key Position;
  TableRef Parent;  // null at a tree's root
  Ancestry Above;   // a tree root's ancestors
  uint32_t Index = 0;
  std::string Name;
  int Descriptor = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
  Listing Entries;
  // Claimed by compare and swap, without the engine's lock: a worker
  // takes a pending table (Busy) and hands it over (Ready); the walk
  // takes a pending or ready one (Taken), or drops one it passes by.
  std::atomic<TableState> State{TableState::Pending};
  std::atomic<bool> Abandoned{false};
  // The tables of its subdirectories queued so far (by entry index, in
  // listing order) and the first of them the walk has not passed, with
  // the entries before ChildrenQueued whose subdirectories are queued:
  // made by the thread that reads the table before it is handed over,
  // the walk's alone from then on (it takes them without the lock).
  std::vector<std::pair<uint32_t, TableRef>> Kids;
  size_t KidAt = 0;
  bool Released = false;  // the walk's: nothing more is queued below it
  // Read before its turn (Soon): set by the thread that made it, before it
  // is queued.
  bool Early = false;
  uint32_t ChildrenQueued = 0;
  // Under the engine's lock: entries before RunsQueued have their
  // completion queued; the chunks of the slots (null: passed by the
  // walk, or not queued yet).
  uint32_t RunsQueued = 0;
  uint32_t WalkAt = 0;  // the chunk the walk is in
  bool Completes = false;
  std::vector<ChunkRef> Chunks;
  // Which entries are completed (Plan::Wanted; empty: every one), set by
  // the worker that read the table before it hands it over.
  std::vector<uint8_t> Wanted;
  // Plan::Prepare's result, set by the worker that read the table, taken
  // by the walk.
  mutable std::shared_ptr<void> Prepared;
  // The walk's own: the chunk it takes facts from now.
  mutable ChunkRef WalkChunk;
  mutable uint32_t WalkChunkIndex = UINT32_MAX;

  ~Table() {
    if (Descriptor >= 0) CloseCounted(Descriptor);
  }
};

namespace {

// Entries of one run of completion work: fewer for searches (each may
// read a whole file), more for stats. Each run costs a turn of the
// engine's lock; with runs of 4 files, the search of /usr/share (61,000
// files) took the lock 25,000 times, 9,000 of them after a wait, and the
// workers slept a quarter of the run. With 16, half as many turns, a
// third as many waits, and 0.154 s became 0.128 s. The walk waits for a
// large file all the same: the files after it in its run are only
// searched after it, not in parallel.
constexpr uint32_t kSearchRun = 16;
constexpr uint32_t kStatRun = 64;

// One more worker (up to Plan::MostThreads) when of this many tables the
// walk came to, a quarter were not ready.
constexpr size_t kGrowthWindow = 64;

// The walk hands over what it is done with this many at a time; when the
// workers are this many batches behind (all of them in long reads), it
// destroys its own, so open descriptors stay bounded.
constexpr size_t kRemainsBatch = 32;
constexpr size_t kRemainsMost = 16 * kRemainsBatch;

// Looks the walk takes at a worker's result before it parks: some
// microseconds, in which a table being read or an entry being stated is
// usually done; a file being searched or a disk being read is not, and
// the walk then leaves the core to the workers.
constexpr int kSpins = 1000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Subdirectories of a table queued ahead of the walk's position in it, and
// entries whose completion is queued ahead of it: the read-ahead of a
// table of a hundred thousand entries is a window of it, as the tables
// ahead are a window of the tree.
constexpr uint32_t kChildrenAhead = 64;
constexpr uint32_t kChunksAhead = 4;

// Tables read before their turn, so that a large directory is found, and
// read, well before the walk comes to it. One of many thousands of
// entries takes milliseconds to read (the kernel hashes and sorts every
// name), longer than the workers are ahead of the walk in its order, and
// the walk waited for it: of a warm walk of /usr/share, 16 ms of its 40
// went in waiting for man1 (18,000 entries, 1.4 MB, read in 11-24 ms).
// So the subdirectories of a tree's root are read first, and those of
// each table read first are stated, down to kLookDepth: one that is large,
// or holds many subdirectories (its links say so), is read first too.
// Within a quarter of the window.
constexpr size_t kEarlyDepth = 1;
constexpr size_t kLookDepth = 2;
constexpr nlink_t kManySubdirectories = 8;
// On ext4 a directory of 32 KiB holds some 1,000 entries; elsewhere the
// size of a directory grows with its entries too, so this bound only moves.
constexpr off_t kLargeDirectoryBytes = off_t(32) << 10;

size_t Depth(const Table& table) { return table.Position.size() - 1; }

// The walk's wait for a worker: the walk names what it waits for (a
// table, an entry's slot) and parks on an event count (a futex); the
// worker that hands that over bumps the count and wakes it, and no other
// worker does anything, so neither side takes a lock and each wait costs
// one wake at most. A break's signal ends the park at once; the slice only
// bounds a signal that came just before it.
class Arrivals {
 public:
  // A worker has stored what the walk may be waiting for.
  void Signal(const void* what) {
    if (waitingFor_.load() != what || !waitingFor_.compare_exchange_strong(what, nullptr)) return;
    count_.fetch_add(1);
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#endif
  }
  // The walk: waits until `ready()`; false when `interrupted()` first.
  template <typename Ready, typename Interrupted>
  bool Wait(const void* what, Ready ready, Interrupted interrupted) {
    for (;;) {
      uint32_t seen = count_.load();
      waitingFor_.store(what);
      if (ready()) break;
      if (interrupted()) {
        waitingFor_.store(nullptr);
        return false;
      }
#if defined(__linux__)
      struct timespec slice = {0, kWaitSliceNanoseconds};
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAIT_PRIVATE, seen, &slice, nullptr, 0);
#else
      (void)seen;
      struct timespec slice = {0, 50000};
      nanosleep(&slice, nullptr);
#endif
    }
    waitingFor_.store(nullptr);
    return true;
  }

 private:
  static constexpr long kWaitSliceNanoseconds = 20 * 1000 * 1000;
  std::atomic<uint32_t> count_{0};
  std::atomic<const void*> waitingFor_{nullptr};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");

// Where idle workers park: an event count (a futex). A worker about to
// park reads the count under the engine's lock, lets the lock go and
// sleeps while the count is unchanged; a thread that queued work bumps
// the count and wakes as many as it counted idle, in one call, without
// the lock. A wake given between the worker's letting go and its sleep
// is not lost: the count has changed, and the sleep returns at once.
class Parking {
 public:
  uint32_t Ticket() const { return count_.load(); }
  template <typename Lock>
  void Park(uint32_t ticket, Lock& lock) {
    lock.unlock();
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAIT_PRIVATE, ticket, nullptr, nullptr, 0);
#else
    // Elsewhere the worker looks again after a while.
    (void)ticket;
    struct timespec slice = {0, 50000};
    nanosleep(&slice, nullptr);
#endif
    lock.lock();
  }
  void Wake(int count) {
    count_.fetch_add(1);
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
#endif
  }

 private:
  std::atomic<uint32_t> count_{0};
};

struct Run {
  TableRef Of;
  ChunkRef In;
  uint32_t First = 0, Last = 0;  // entries [First, Last], all in one chunk
};

// The engine's lock: a mutex that spins a little before it sleeps. Its
// holders keep it for a few map operations, so a thread that finds it
// taken usually gets it within the spin, and neither it nor the holder
// pays for a sleep and a wake in the kernel.
class EngineLock {
 public:
  EngineLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~EngineLock() { pthread_mutex_destroy(&mutex_); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
};

// Orders a heap of tables nearest the walk (the least key) on top.
struct LaterFirst {
  bool operator()(const TableRef& a, const TableRef& b) const { return b->Position < a->Position; }
};

}  // namespace

struct Engine::State {
  Plan Settings;
  // Descriptors the engine may hold: tables ahead are read only below it.
  // Lowered when an open fails for want of descriptors all the same.
  std::atomic<long> Budget{0};
  EngineLock Lock;
  Parking Work;                      // workers wait for work
  Arrivals Arrived;                  // the walk waits for a worker
  std::vector<pthread_t> Workers;
  size_t WorkerCount = 0;  // Workers.size(), under the lock
  std::atomic<bool> Stopping{false};
  // Tables queued to be read, nearest the walk first. One the walk has
  // taken or dropped meanwhile stays until a worker comes to it and
  // passes it by: the walk changes no queue to take a table.
  std::priority_queue<TableRef, std::vector<TableRef>, LaterFirst> Pending;
  // Tables to be read before their turn (Early), first come first, and
  // the first of them not taken.
  std::vector<TableRef> Soon;
  size_t SoonAt = 0;
  std::map<Key, Run> Runs;  // completion work not begun
  // The trees begun and not ended (the walk's).
  std::vector<TableRef> Roots;
  // Tables read or being read by workers and not taken, and their
  // entries: changed by workers under the lock, by the walk without it.
  std::atomic<size_t> AheadTables{0};
  std::atomic<size_t> AheadEntries{0};
  // A worker found the window full and waits until the walk has taken
  // half of it.
  std::atomic<bool> WindowFull{false};
  // Runs of searches timed by the workers, those of them that waited for
  // the disk, and whether the walk is to start more workers (below
  // MostSearchThreads, which the walk sets Full when it has reached).
  std::atomic<uint32_t> RunsTimed{0}, WaitingRuns{0};
  std::atomic<bool> GrowWanted{false}, Full{false};
  size_t Idle = 0;  // workers waiting for work
  // The walk's: tables it came to lately, and of those the ones no worker
  // had finished.
  size_t TablesCome = 0, StarvedTables = 0;
  uint32_t Trees = 0;
  // Changes the walk made: a count, and the count at the latest change of
  // each file. Read and written by the walk's thread alone but for the
  // count, which workers read when they begin on an entry.
  std::atomic<uint64_t> Changes{0};
  std::map<std::pair<dev_t, ino_t>, uint64_t> Changed;
  // What the walk is done with, for the workers to destroy (under the
  // lock), and the walk's own batch of it, handed over in one go.
  std::vector<std::shared_ptr<void>> Remains;
  std::vector<std::shared_ptr<void>> WalkRemains;
};

namespace {

typedef Engine::State State;

void Reach(State* engine, Plan::Point point, const Table* table = nullptr, uint32_t index = 0) {
  if (engine->Settings.Reached) engine->Settings.Reached(point, table, index);
}

// The walk takes the lock spinning rather than sleeping: its time is the
// run's, and the holder, a worker, lets go within microseconds.
void LockForWalk(Engine::State* engine) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (engine->Lock.try_lock()) return;
    Pause();
  }
  engine->Lock.lock();
}

bool Interrupted(Engine::State* engine) { return engine->Settings.Interrupt && *engine->Settings.Interrupt; }

bool IsOwnAncestor(const Table& table) {
  const Table* root = &table;
  for (const Table* up = table.Parent.get(); up; up = up->Parent.get()) {
    if (up->Device == table.Device && up->Inode == table.Inode) return true;
    root = up;
  }
  for (const auto& above : root->Above)
    if (above.first == table.Device && above.second == table.Inode) return true;
  return false;
}

// What the process may still open makes the engine hold fewer: after an
// open failed for want of descriptors, at most half of what it holds now.
void LowerBudget(Engine::State* engine) {
  long half = heldDescriptors.load() / 2;
  long budget = engine->Budget.load();
  while (half < budget && !engine->Budget.compare_exchange_weak(budget, half)) {
  }
}

bool WithinBudget(Engine::State* engine) { return heldDescriptors.load(std::memory_order_relaxed) < engine->Budget.load(std::memory_order_relaxed); }

// Opens and lists a table's directory; on any thread, without the lock.
// False when the open failed for want of descriptors: the table is not
// read (no entries, no descriptor), for the walk to read on its own.
bool ReadTable(Engine::State* engine, Table& table) {
  const Table& parent = *table.Parent;
  if (parent.Descriptor < 0) return true;
  table.Descriptor =
      Counted(openat(parent.Descriptor, table.Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (table.Descriptor < 0 && ShortOfDescriptors(errno)) return false;
  struct stat info;
  if (table.Descriptor < 0 || fstat(table.Descriptor, &info) != 0) return true;
  table.Device = info.st_dev;
  table.Inode = info.st_ino;
  if (IsOwnAncestor(table)) return true;
  // A table cut short by the stop is never handed out.
  hostfs::ListDirectory(
      table.Descriptor, parent.Device != table.Device,
      [&](const char* name, bool isDirectory, bool plain) { table.Entries.Add(name, strlen(name), isDirectory, plain); },
      [](size_t) {}, &engine->Stopping);
  table.Entries.Fit();
  return true;
}

// False when the kernel cannot read it this way (the walk then reads it).
bool ReadExtended(int directory, const char* name, const char* attribute, Facts& facts) {
  hostfs::ExtendedRead read = hostfs::ReadExtendedAt(directory, name, attribute, facts.Extended);
  facts.HasExtended = read == hostfs::ExtendedRead::Value;
  return read != hostfs::ExtendedRead::Unsupported;
}

void Fill(Facts& facts, const struct stat& info) {
  facts.Stated = true;
  facts.Device = info.st_dev;
  facts.Inode = info.st_ino;
  facts.Mode = info.st_mode;
  facts.Size = int64_t(info.st_size);
  facts.ModifiedAt = info.st_mtime;
}

// Completes one entry as the walk would: a plain file that is searched is
// opened first (no link followed) and stated through its descriptor.
// False when a file to search could not be opened for want of
// descriptors: the entry is left to the walk.
bool Complete(Engine::State* engine, const Table& table, uint32_t index, Facts& facts) {
  const Plan& plan = engine->Settings;
  const char* name = table.Entries.Name(index);
  bool search = plan.Search && !table.Entries.IsDirectory(index);
  struct stat info;
  int descriptor = -1;
  if (search && table.Entries.Plain(index)) {
    descriptor = Counted(hostfs::OpenToRead(table.Descriptor, name, false));
    if (descriptor < 0 && ShortOfDescriptors(errno)) return false;
    if (descriptor >= 0 && !hostfs::IsRegularFile(descriptor, nullptr, info)) {
      CloseCounted(descriptor);
      descriptor = -1;
    }
  }
  if (descriptor < 0 && fstatat(table.Descriptor, name, &info, 0) != 0) return true;
  Fill(facts, info);
  if (plan.ExtendedName) facts.ExtendedRead = ReadExtended(table.Descriptor, name, plan.ExtendedName, facts);
  if (search) {
    if (descriptor < 0 && S_ISREG(info.st_mode)) {
      descriptor = Counted(hostfs::OpenToRead(table.Descriptor, name, true));
      if (descriptor < 0 && ShortOfDescriptors(errno)) return false;
      struct stat after;
      if (descriptor >= 0 && !hostfs::IsRegularFile(descriptor, &info, after)) {
        CloseCounted(descriptor);
        descriptor = -1;
      }
    }
    facts.Contains = descriptor < 0 ? 0
                                    : SearchFile(descriptor, int64_t(info.st_size), plan.Patterns.get(),
                                                 engine->Stopping);
  }
  if (descriptor >= 0) CloseCounted(descriptor);
  return true;
}

// A run of searches that waited for the disk: the worker gave up its
// core (blocked) and spent more than this waiting.
constexpr int64_t kWaitingRunNanoseconds = 500000;
// The workers added at a time when of kGrowthWindow runs timed, a
// quarter waited.
constexpr unsigned kGrowthStep = 4;

int64_t Nanoseconds(const struct timeval& time) { return int64_t(time.tv_sec) * 1000000000 + int64_t(time.tv_usec) * 1000; }

// What a worker's thread has run and how often it gave up its core.
struct ThreadTimes {
  int64_t Wall = 0, Processor = 0;
  long Blocked = 0;
};

bool TakeThreadTimes(ThreadTimes& times) {
#if defined(RUSAGE_THREAD)
  struct rusage usage;
  struct timespec now;
  if (getrusage(RUSAGE_THREAD, &usage) != 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  times.Wall = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  times.Processor = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
  times.Blocked = usage.ru_nvcsw;
  return true;
#else
  (void)times;
  return false;
#endif
}

// A worker's run of searches, timed: when of kGrowthWindow runs a quarter
// waited for the disk, the walk is asked for more workers. Waiting is
// told from sharing the cores with other work by the thread's voluntary
// switches (a read that blocks) against the involuntary ones.
void NoteRunTimes(Engine::State* engine, const ThreadTimes& before) {
  ThreadTimes after;
  if (!TakeThreadTimes(after)) return;
  bool waited = after.Blocked > before.Blocked &&
                (after.Wall - before.Wall) - (after.Processor - before.Processor) > kWaitingRunNanoseconds;
  if (waited) engine->WaitingRuns.fetch_add(1, std::memory_order_relaxed);
  if (engine->RunsTimed.fetch_add(1, std::memory_order_relaxed) + 1 < kGrowthWindow) return;
  engine->RunsTimed.store(0, std::memory_order_relaxed);
  if (engine->WaitingRuns.exchange(0, std::memory_order_relaxed) >= kGrowthWindow / 4)
    engine->GrowWanted.store(true, std::memory_order_relaxed);
}

void CompleteEntries(Engine::State* engine, const Run& run);

void CompleteRun(Engine::State* engine, const Run& run) {
  ThreadTimes before;
  bool timed = engine->Settings.Search && !engine->Full.load(std::memory_order_relaxed) && TakeThreadTimes(before);
  CompleteEntries(engine, run);
  if (timed) NoteRunTimes(engine, before);
}

void CompleteEntries(Engine::State* engine, const Run& run) {
  const Table& table = *run.Of;
  // A run of stats is taken from its end: the walk, come to its start
  // while the worker is at it, stats the entries it finds free itself
  // and meets the worker in the middle, instead of waiting on it at each
  // entry. A search begins at the front, where the walk comes first: it
  // is better waited for than done on the walk's thread.
  bool backwards = !engine->Settings.Search;
  for (uint32_t step = 0; step <= run.Last - run.First; ++step) {
    uint32_t i = backwards ? run.Last - step : run.First + step;
    if (table.Abandoned.load(std::memory_order_relaxed) || engine->Stopping.load(std::memory_order_relaxed) ||
        run.In->Passed.load(std::memory_order_relaxed))
      return;
    if (!table.Wanted.empty() && !table.Wanted[i]) continue;  // the walk does not ask for it
    Slot& slot = run.In->Slots[i % kChunk];
    uint8_t expected = kFree;
    if (!slot.State.compare_exchange_strong(expected, kWorking)) continue;
    slot.Started = engine->Changes.load();
    Reach(engine, Plan::Point::EntryBegun, &table, i);
    if (Complete(engine, table, i, slot.Found)) {
      slot.State.store(kDone);
      Reach(engine, Plan::Point::EntryDone, &table, i);
    } else {
      // The walk completes it with descriptors of its own; no worker
      // comes back to it (its run is taken).
      LowerBudget(engine);
      slot.Found = Facts();
      slot.State.store(kFree);
    }
    engine->Arrived.Signal(&slot);
  }
}

Key KeyOf(const Key& parent, uint32_t index) {
  Key key = parent;
  key.push_back(index);
  return key;
}

void QueueTablesAndRuns(Engine::State* engine, const TableRef& table, bool made);

// Under the lock: tables queued to be read.
size_t Queued(Engine::State* engine) { return engine->Pending.size() + engine->Soon.size() - engine->SoonAt; }

// Room in the window: of tables read ahead and their entries.
bool RoomAhead(Engine::State* engine) {
  const Plan& plan = engine->Settings;
  return engine->AheadTables.load() < plan.WindowTables && engine->AheadEntries.load() < plan.WindowEntries &&
         WithinBudget(engine);
}

bool LowWater(Engine::State* engine) {
  const Plan& plan = engine->Settings;
  return engine->AheadTables.load() <= plan.WindowTables / 2 && engine->AheadEntries.load() <= plan.WindowEntries / 2;
}

// Wakes of idle workers this thread owes: counted under the lock, given
// once the lock is let go, so a woken worker does not find it still held.
thread_local size_t owedWakes = 0;

// Under the lock: wakes as many idle workers as there is new work.
void WakeFor(Engine::State* engine, size_t jobs) { owedWakes = std::min(owedWakes + jobs, engine->Idle); }

void PayWakes(Engine::State* engine) {
  if (!owedWakes) return;
  engine->Work.Wake(int(owedWakes));
  owedWakes = 0;
}

// Gives the wakes owed when it goes, after the lock declared after it.
struct PayOnExit {
  State* engine;
  ~PayOnExit() { PayWakes(engine); }
};

// Under the lock: queues a table's work and wakes workers for it.
// `made`: its first subdirectories' tables are made (MakeChildren).
void QueueWork(Engine::State* engine, const TableRef& table, bool made) {
  size_t tables = Queued(engine), runs = engine->Runs.size();
  QueueTablesAndRuns(engine, table, made);
  WakeFor(engine, engine->Runs.size() - runs + (RoomAhead(engine) ? Queued(engine) - tables : 0));
}

// Makes the tables of a table's subdirectories among entries
// [ChildrenQueued, until) and adds them to its Kids; by the thread that
// holds the table's Kids (the reader before the table is handed over,
// the walk after), without the lock. The tables made are Kids[from, end).
size_t MakeChildren(const TableRef& table, uint32_t until) {
  const Listing& entries = table->Entries;
  until = std::min<uint32_t>(until, uint32_t(entries.size()));
  size_t from = table->Kids.size();
  for (uint32_t i = table->ChildrenQueued; i < until; ++i) {
    if (!entries.IsDirectory(i)) continue;
    auto child = std::make_shared<Table>();
    child->Position = KeyOf(table->Position, i);
    child->Parent = table;
    child->Index = i;
    child->Name.assign(entries.Name(i), entries.NameLength(i));
    child->Early = Depth(*child) <= kEarlyDepth;
    table->Kids.emplace_back(i, std::move(child));
  }
  table->ChildrenQueued = std::max(table->ChildrenQueued, until);
  return from;
}


// The worker that read `table`, not deeper than kEarlyDepth: marks those
// of Kids[from, end) whose directories are large to be read early. One
// stat each, from the table's descriptor, links not followed (a link to a
// directory is read in its turn).
void MarkLarge(const Table& table, size_t from) {
  if (table.Descriptor < 0 || !table.Early || Depth(table) > kLookDepth) return;
  for (size_t k = from; k < table.Kids.size(); ++k) {
    Table& kid = *table.Kids[k].second;
    struct stat info;
    if (!kid.Early && fstatat(table.Descriptor, kid.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode) &&
        (info.st_size >= kLargeDirectoryBytes || info.st_nlink >= 2 + kManySubdirectories))
      kid.Early = true;
  }
}

// Under the lock: queues a table to be read.
void QueueTable(Engine::State* engine, TableRef table) {
  if (table->Early)
    engine->Soon.push_back(std::move(table));
  else
    engine->Pending.push(std::move(table));
}

// Under the lock: queues Kids[from, end) to be read.
void QueueKids(Engine::State* engine, const Table& table, size_t from) {
  for (size_t k = from; k < table.Kids.size(); ++k) QueueTable(engine, table.Kids[k].second);
}

// The walk's, under the lock: queues the tables of a table's
// subdirectories up to entry `until` (exclusive).
void QueueChildren(Engine::State* engine, const TableRef& table, uint32_t until) {
  QueueKids(engine, *table, MakeChildren(table, until));
}

// The entry after the next `count` subdirectories from entry `from`.
uint32_t AfterSubdirectories(const Table& table, uint32_t from, uint32_t count) {
  const Listing& entries = table.Entries;
  uint32_t i = from;
  for (; i < entries.size() && count; ++i)
    if (entries.IsDirectory(i)) --count;
  return i;
}

// The run of completion work that begins at entry `first`, before entry
// `until`, its chunk made if need be: under the lock, or by the thread
// that holds the table before it is handed over. A run ends at a
// subdirectory (the walk reaches what follows it only after the
// subdirectory's own tree) and at the end of a chunk.
Run MakeRun(Engine::State* engine, const TableRef& table, uint32_t first, uint32_t until) {
  const Listing& entries = table->Entries;
  uint32_t most = engine->Settings.Search ? kSearchRun : kStatRun;
  uint32_t chunk = first / kChunk;
  uint32_t end = std::min(until, (chunk + 1) * kChunk);
  uint32_t last = first;
  while (last + 1 < end && last + 1 - first < most && !entries.IsDirectory(last)) ++last;
  if (!table->Chunks[chunk])
    table->Chunks[chunk] = std::make_shared<Chunk>(std::min<uint32_t>(kChunk, uint32_t(entries.size()) - chunk * kChunk));
  return Run{table, table->Chunks[chunk], first, last};
}

// Under the lock: queues completion runs up to entry `until` (exclusive),
// in chunks not passed by the walk.
void QueueRuns(Engine::State* engine, const TableRef& table, uint32_t until) {
  if (!table->Completes) return;
  const Listing& entries = table->Entries;
  until = std::min<uint32_t>(until, uint32_t(entries.size()));
  for (uint32_t first = table->RunsQueued; first < until;) {
    uint32_t chunk = first / kChunk;
    if (chunk < table->WalkAt) {  // passed by the walk
      first = std::min(until, (chunk + 1) * kChunk);
      continue;
    }
    Run run = MakeRun(engine, table, first, until);
    engine->Runs.emplace(KeyOf(table->Position, first), run);
    first = run.Last + 1;
  }
  table->RunsQueued = std::max(table->RunsQueued, until);
}

// Whether the entries of a table are completed ahead; if so its chunks
// are made (none queued yet). By the thread that holds the table, before
// the walk may take it: the walk looks at Completes without the lock.
bool MakeChunks(Engine::State* engine, Table& table) {
  if (!engine->Settings.Complete || table.Entries.empty() || table.Descriptor < 0) return false;
  if (engine->Settings.Wanted && std::find(table.Wanted.begin(), table.Wanted.end(), 1) == table.Wanted.end())
    return false;  // none of its entries is wanted
  table.Completes = true;
  table.Chunks.resize((table.Entries.size() + kChunk - 1) / kChunk);
  return true;
}

// Under the lock: a table read, its first subdirectories (`made`
// already by the thread that read it) and runs queued.
void QueueTablesAndRuns(Engine::State* engine, const TableRef& table, bool made) {
  if (made)
    QueueKids(engine, *table, 0);
  else
    QueueChildren(engine, table, AfterSubdirectories(*table, table->ChildrenQueued, kChildrenAhead));
  if (MakeChunks(engine, *table)) QueueRuns(engine, table, table->RunsQueued + kChunksAhead * kChunk);
}

// A table no worker may read any more: its parent is dropped or passed.
bool Unwanted(const Table& table) {
  return table.Abandoned.load(std::memory_order_relaxed) ||
         (table.Parent && table.Parent->Abandoned.load(std::memory_order_relaxed));
}

// Under the lock: the nearest queued table a worker may read; null when
// none (tables taken, dropped or unwanted meanwhile are let go here).
TableRef NextPending(Engine::State* engine, bool& soon) {
  // Those read before their turn fill at most a quarter of the window.
  soon = true;
  while (engine->SoonAt < engine->Soon.size() &&
         (engine->AheadTables.load() < engine->Settings.WindowTables / 4 || engine->Pending.empty())) {
    const TableRef& first = engine->Soon[engine->SoonAt];
    if (first->State.load() == TableState::Pending && !Unwanted(*first)) return first;
    engine->Soon[engine->SoonAt++].reset();
  }
  if (engine->SoonAt == engine->Soon.size()) {
    engine->Soon.clear();
    engine->SoonAt = 0;
  }
  soon = false;
  while (!engine->Pending.empty()) {
    const TableRef& top = engine->Pending.top();
    if (top->State.load() == TableState::Pending && !Unwanted(*top)) return top;
    engine->Pending.pop();
  }
  return nullptr;
}

// The walk's: drops a table it has passed by (and everything queued below
// it) or a tree it has ended; a table it took keeps its descriptor and
// entries, but what is queued below it is dropped. No lock: a worker
// that is reading a table dropped here finds it so when it hands it over
// (and drops what it made of it); a table queued is let go by the worker
// that comes to it.
void Release(Engine::State* engine, const TableRef& table) {
  TableState state = table->State.load();
  for (;;) {
    if (state == TableState::Dropped) return;  // the worker's Kids, or done
    if (state == TableState::Taken) break;
    if (table->State.compare_exchange_weak(state, TableState::Dropped)) {
      table->Abandoned = true;
      if (state != TableState::Ready) return;  // no Kids yet, or a worker's
      engine->AheadTables.fetch_sub(1);
      engine->AheadEntries.fetch_sub(table->Entries.size());
      break;
    }
  }
  // Nothing more is queued below it: a table the walk came back to would
  // otherwise hold tables no release reaches.
  table->Released = true;
  for (size_t k = table->KidAt; k < table->Kids.size(); ++k) Release(engine, table->Kids[k].second);
  table->Kids.clear();
  table->KidAt = 0;
}

// The walk's: every table ahead is dropped (the walk's own are kept).
void ReleaseAll(Engine::State* engine) {
  for (const TableRef& root : engine->Roots) Release(engine, root);
}

void WorkerLoop(Engine::State* engine) {
  std::unique_lock<EngineLock> hold(engine->Lock);
  std::vector<std::shared_ptr<void>> remains;
  std::vector<TableRef> kids;
  // A table this worker claimed without the lock (the first subdirectory
  // of the one it read last): read next, with the lock not held.
  TableRef carried;
  for (;;) {
    TableRef next;
    if (carried) {
      next = std::move(carried);
      if (engine->Stopping) return;
    } else {
      if (engine->Stopping) return;
      if (!engine->Remains.empty()) {
        remains.swap(engine->Remains);
        hold.unlock();
        PayWakes(engine);
        remains.clear();
        hold.lock();
        continue;
      }
      auto run = engine->Runs.begin();
      bool soon = false;
      next = NextPending(engine, soon);
      bool room = next && RoomAhead(engine);
      if (next && !room) {
        // The walk wakes the workers when it has taken half the window;
        // the flag is set before the window is looked at again, so either
        // the walk sees it or this worker sees the room.
        engine->WindowFull = true;
        room = RoomAhead(engine);
      }
      if (run == engine->Runs.end() && !room) {
        next.reset();
        PayWakes(engine);
        if (engine->Idle + 1 == engine->WorkerCount) Reach(engine, Plan::Point::Quiet);
        engine->Idle++;
        engine->Work.Park(engine->Work.Ticket(), hold);
        engine->Idle--;
        continue;
      }
      if (!room || (run != engine->Runs.end() && !soon && !(next->Position < run->first))) {
        next.reset();
        Run work = run->second;
        engine->Runs.erase(run);
        hold.unlock();
        PayWakes(engine);
        CompleteRun(engine, work);
        hold.lock();
        continue;
      }
      if (soon)
        engine->Soon[engine->SoonAt++].reset();
      else
        engine->Pending.pop();
      TableState pending = TableState::Pending;
      // The walk may take it meanwhile (it reads it itself then).
      if (!next->State.compare_exchange_strong(pending, TableState::Busy)) continue;
      engine->AheadTables++;
      hold.unlock();
      PayWakes(engine);
    }
    if (!ReadTable(engine, *next)) {
      // Left to the walk, which reads a table no worker has begun.
      LowerBudget(engine);
      engine->AheadTables--;
      TableState busy = TableState::Busy;
      next->State.compare_exchange_strong(busy, TableState::Pending);
      engine->Arrived.Signal(next.get());
      hold.lock();
      continue;
    }
    if (engine->Settings.Prepare && !engine->Stopping) next->Prepared = engine->Settings.Prepare(next->Entries);
    if (engine->Settings.Wanted) {
      next->Wanted.assign(next->Entries.size(), 0);
      if (const void* prepared = next->Prepared.get())
        for (uint32_t i = 0; i < next->Entries.size(); ++i) next->Wanted[i] = engine->Settings.Wanted(prepared, i);
    }
    Reach(engine, Plan::Point::TableRead, next.get());
    MarkLarge(*next, MakeChildren(next, AfterSubdirectories(*next, 0, kChildrenAhead)));
    engine->AheadEntries += next->Entries.size();
    // Handed over before its work is queued, so that the walk, when it
    // waits for this table, does not wait for the lock too: its Kids are
    // the walk's from then on, and what is queued of them is a copy.
    kids.clear();
    for (const auto& kid : next->Kids) kids.push_back(kid.second);
    bool completes = MakeChunks(engine, *next);
    // The first run of its entries is this worker's own, done as soon as
    // the table is handed over: no queue, no lock for it, and a small
    // directory's files are searched by the thread that listed them.
    bool owns = completes;
    Run own;
    if (owns) {
      own = MakeRun(engine, next, 0, uint32_t(next->Entries.size()));
      next->RunsQueued = own.Last + 1;
    }
    TableState busy = TableState::Busy;
    if (!next->State.compare_exchange_strong(busy, TableState::Ready)) {
      // Dropped by the walk meanwhile: nothing of it is queued.
      engine->AheadTables--;
      engine->AheadEntries -= next->Entries.size();
      for (auto& kid : next->Kids) kid.second->State = TableState::Dropped;
      next->Kids.clear();
      kids.clear();
      engine->Arrived.Signal(next.get());
      hold.lock();
      continue;
    }
    engine->Arrived.Signal(next.get());
    // Its first subdirectory is now the nearest table to read (none is
    // queued between the two; its own first run comes before it), unless
    // the table was read before its turn: this worker claims it itself,
    // without the queue, and a table of one subdirectory costs no lock.
    // The walk may have taken it already: then it is not queued either.
    size_t first = 0;
    if (!kids.empty() && !next->Early && RoomAhead(engine)) {
      TableState pending = TableState::Pending;
      if (kids[0]->State.compare_exchange_strong(pending, TableState::Busy)) {
        engine->AheadTables++;
        carried = std::move(kids[0]);
      }
      first = 1;
    }
    bool queue = first < kids.size() || (completes && next->RunsQueued < next->Entries.size());
    if (queue) {
      // The walk may have taken it, queued more below it, even dropped it
      // meanwhile: what it dropped is passed by when a worker comes to it,
      // and runs are queued from where the walk's own queuing left them.
      hold.lock();
      size_t tables = Queued(engine), runs = engine->Runs.size();
      for (size_t k = first; k < kids.size(); ++k) QueueTable(engine, std::move(kids[k]));
      if (completes) QueueRuns(engine, next, kChunksAhead * kChunk);
      WakeFor(engine, engine->Runs.size() - runs + (RoomAhead(engine) ? Queued(engine) - tables : 0));
    }
    kids.clear();
    if (owns) {
      if (queue) hold.unlock();
      PayWakes(engine);
      CompleteRun(engine, own);
      own = Run();
      if (!carried) hold.lock();
    } else if (carried && queue) {
      hold.unlock();
      PayWakes(engine);
    } else if (!carried && !queue) {
      hold.lock();
    }
  }
}

// Waits without the lock until `ready` is true or the interrupt comes;
// false on the interrupt.
template <typename Ready>
bool WaitFor(Engine::State* engine, const void* what, Ready ready) {
  PayWakes(engine);
  return engine->Arrived.Wait(what, ready, [&] { return Interrupted(engine); });
}

// A worker's stack: its deepest calls (a listing, a search, the names
// made of a table) keep their buffers on the heap. The process's default
// (the stack limit, 8 MiB and more) would take the address space of a
// process whose memory is limited before its heap.
constexpr size_t kWorkerStackBytes = size_t(1) << 20;

void* RunWorker(void* engine) {
  WorkerLoop(static_cast<State*>(engine));
  return nullptr;
}

// Under the lock: starts up to `count` more workers. They take no signals: a break
// reaches the walk's thread. A thread the process has no room for (its
// limits on threads, on memory) ends the starting: the engine grows no
// further and works with those it has.
void StartWorkers(Engine::State* engine, unsigned count) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attributes;
  bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, std::max<size_t>(kWorkerStackBytes, PTHREAD_STACK_MIN));
  for (unsigned i = 0; i < count; ++i) {
    pthread_t worker;
    if (engine->Workers.size() == engine->Workers.capacity()) engine->Workers.reserve(2 * engine->Workers.size() + 4);
    if (pthread_create(&worker, sized ? &attributes : nullptr, RunWorker, engine) != 0) {
      engine->Settings.MostThreads = engine->Settings.MostSearchThreads = unsigned(engine->Workers.size());
      break;
    }
    engine->Workers.push_back(worker);
  }
  engine->WorkerCount = engine->Workers.size();
  if (engine->WorkerCount >= engine->Settings.MostSearchThreads) engine->Full = true;
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The walk comes to a table, `starved` when no worker has finished it.
// When that is so for many of the last tables the workers wait for the
// disk more than they work (a cold cache), and one more keeps one more
// request in flight; on a warm cache it happens now and then only.
// The walk's: workers added to those running. Each may hold a file it
// searches, so the tables ahead may hold as many descriptors fewer.
void AddWorkers(Engine::State* engine, unsigned count) {
  std::lock_guard<EngineLock> hold(engine->Lock);
  size_t before = engine->Workers.size();
  StartWorkers(engine, count);
  engine->Budget.fetch_sub(long(engine->Workers.size() - before));
}

// The walk's: more workers, when the workers' searches keep waiting for
// the disk.
void GrowForWaits(Engine::State* engine) {
  engine->GrowWanted = false;
  if (engine->Full.load()) return;
  AddWorkers(engine, std::min<unsigned>(kGrowthStep, engine->Settings.MostSearchThreads - unsigned(engine->Workers.size())));
}

void CameToTable(Engine::State* engine, bool starved) {
  if (engine->Workers.size() >= engine->Settings.MostThreads) return;
  engine->StarvedTables += starved;
  if (++engine->TablesCome < kGrowthWindow) return;
  if (engine->StarvedTables >= kGrowthWindow / 4) AddWorkers(engine, 1);
  engine->TablesCome = engine->StarvedTables = 0;
}

// Descriptors left to the walk whatever the engine holds: the standard
// streams, the batch file, the file it searches, the directories of its
// path and the unused ones its cache keeps.
constexpr long kWalkDescriptors = 96;
// Below this many the engine is not worth starting: it would read almost
// nothing ahead.
constexpr long kLeastBudget = 16;

// What the engine may hold of the descriptors the process may open: half
// of those beyond what the walk keeps, less one file searched by each
// worker.
long DescriptorBudget(unsigned workers) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > rlim_t(1) << 30)
    return long(1) << 30;
  return (long(limit.rlim_cur) - kWalkDescriptors) / 2 - long(workers);
}

// The kernel's table of a process's descriptors grows (doubling) when a
// descriptor beyond it is opened, and while more than one thread shares
// it each growth waits for every core to pass a quiescent state: some
// 10-30 ms on this machine class, in which every thread that opens or
// closes a descriptor waits too. A warm walk of /usr with six threads
// paid three such stalls (at 128, 256 and 512 descriptors) for half its
// time: 155 ms, 117 ms with the table grown before the workers start.
// Grown while the walk's thread is still the only one, it costs nothing;
// the table takes 8 bytes a descriptor.
void GrowDescriptorTable(long count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY) count = std::min(count, long(limit.rlim_cur));
  if (count <= 3) return;
  int probe = -1;
  for (int standard = 0; standard < 3 && probe < 0; ++standard)
    if (fcntl(standard, F_GETFD) >= 0) probe = standard;
  int opened = probe < 0 ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (probe < 0 && opened < 0) return;
  // The lowest free descriptor from the last of them on: the table is grown
  // to hold it (or held it already).
  int high = fcntl(probe < 0 ? opened : probe, F_DUPFD_CLOEXEC, int(count - 1));
  if (high >= 0) close(high);
  if (opened >= 0) close(opened);
}

// Descriptors the engine holds at most, beyond the walk's: its window of
// tables, what the walk handed over to be destroyed, and a file searched
// by each worker.
long MostHeld(const Plan& plan, unsigned workers) {
  return long(plan.WindowTables) + long(kRemainsMost + kRemainsBatch) + 2 * long(workers);
}

// What a worker takes of the address space: its stack and guard, and its
// buffers for listings and searches.
constexpr size_t kWorkerBytes = kWorkerStackBytes + kWorkerStackBytes / 4;

// Of the C library's heaps: what one reserves of the address space when a
// thread first allocates (64 MiB on 64-bit machines).
constexpr size_t kHeapReserveBytes = size_t(64) << 20;

// The workers whose memory takes at most an eighth of what the process may
// map (its limits on address space and data), so that the walk keeps the
// rest; no bound when neither is set. Under such a limit the workers also
// share the heaps the C library would reserve one by one for each thread,
// as many as an eighth of the limit holds (one at least).
unsigned WorkersWithRoom(unsigned wanted) {
  rlim_t least = RLIM_INFINITY;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) least = std::min(least, limit.rlim_cur);
  }
  if (least == RLIM_INFINITY) return wanted;
#if defined(M_ARENA_MAX)
  mallopt(M_ARENA_MAX, int(std::max<rlim_t>(1, std::min<rlim_t>(least / 8 / kHeapReserveBytes, 64))));
#endif
  return unsigned(std::min<rlim_t>(wanted, least / 8 / kWorkerBytes));
}

}  // namespace

std::unique_ptr<Engine> Engine::Start(const Plan& plan) {
  if (plan.Threads < 1) return nullptr;
  unsigned most = WorkersWithRoom(
      std::max({plan.MostThreads, plan.Search ? plan.MostSearchThreads : 0u, plan.Threads}));
  if (most == 0) return nullptr;  // the walk alone
  // The budget is that of the workers it starts with, lowered as it adds
  // more (AddWorkers); those it may add take at most half of it.
  unsigned first = std::min(plan.Threads, most);
  long budget = DescriptorBudget(first);
  while (most > first && DescriptorBudget(most) < budget / 2) --most;
  if (budget < kLeastBudget) return nullptr;  // the walk alone
  std::unique_ptr<Engine> made(new Engine(new State));
  State* engine = made->state_;
  engine->Settings = plan;
  engine->Settings.MostThreads = std::min(std::max(plan.MostThreads, plan.Threads), most);
  engine->Settings.MostSearchThreads = plan.Search ? most : engine->Settings.MostThreads;
  engine->Budget = budget;
  GrowDescriptorTable(kWalkDescriptors + std::min(budget, MostHeld(engine->Settings, most)));
  {
    // The workers begin once all have started, so that the last of them
    // to find no work knows it is the last.
    std::lock_guard<EngineLock> hold(engine->Lock);
    StartWorkers(engine, std::min(plan.Threads, most));
  }
  if (engine->Workers.empty()) return nullptr;  // not one could start: the walk alone
  return made;
}

Engine::~Engine() {
  State* engine = state_;
  {
    std::lock_guard<EngineLock> hold(engine->Lock);
    engine->Stopping = true;
  }
  engine->Work.Wake(INT_MAX);
  for (pthread_t worker : engine->Workers) pthread_join(worker, nullptr);
  // Tables the walk holds outlive the engine: what they hold queued below
  // them is dropped now.
  ReleaseAll(engine);
  for (const TableRef& root : engine->Roots) root->Abandoned = true;
  engine->WalkRemains.clear();
  engine->Remains.clear();
  delete engine;
}

TableRef Engine::Begin(int descriptor, const Listing& entries, const Ancestry& ancestors, uint32_t from) {
  State* engine = state_;
  if (descriptor < 0 || !WithinBudget(engine)) return nullptr;
  int copy = Counted(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (copy < 0) return nullptr;
  auto root = std::make_shared<Table>();
  root->Descriptor = copy;
  struct stat info;
  if (fstat(copy, &info) == 0) {
    root->Device = info.st_dev;
    root->Inode = info.st_ino;
  }
  root->Above = ancestors;
  root->Entries = entries;
  root->State = TableState::Taken;
  // What the walk has done already is not read ahead again.
  root->ChildrenQueued = root->RunsQueued = std::min<uint32_t>(from, uint32_t(entries.size()));
  root->Position = Key{++engine->Trees};
  engine->Roots.push_back(root);
  PayOnExit pay{engine};
  LockForWalk(engine);
  std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
  QueueWork(engine, root, false);
  return root;
}

// The walk's: queues the subdirectories of `parent` (a table it holds)
// up to entry `until`, and wakes workers for them.
static void QueueMore(State* engine, const TableRef& parent, uint32_t until) {
  size_t from = MakeChildren(parent, until);
  if (from == parent->Kids.size()) return;
  PayOnExit pay{engine};
  LockForWalk(engine);
  std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
  QueueKids(engine, *parent, from);
  if (RoomAhead(engine)) WakeFor(engine, parent->Kids.size() - from);
}

TableRef Engine::Child(const TableRef& parent, uint32_t index, const std::string& name) {
  State* engine = state_;
  if (!parent || parent->Released) return nullptr;
  Table& above = *parent;
  // Subdirectories are queued a few at a time, ahead of the walk.
  if (index >= above.ChildrenQueued) QueueMore(engine, parent, AfterSubdirectories(above, index, kChildrenAhead));
  // What the walk passes by is dropped.
  while (above.KidAt < above.Kids.size() && above.Kids[above.KidAt].first < index) {
    Release(engine, above.Kids[above.KidAt].second);
    above.Kids[above.KidAt++].second.reset();
  }
  if (above.KidAt == above.Kids.size() || above.Kids[above.KidAt].first != index) return nullptr;
  TableRef table = above.Kids[above.KidAt].second;
  if (table->Name != name) return nullptr;
  // More are queued once fewer than half as many lie queued ahead.
  if (above.Kids.size() - above.KidAt <= kChildrenAhead / 2 && above.ChildrenQueued < above.Entries.size())
    QueueMore(engine, parent, AfterSubdirectories(above, above.ChildrenQueued, kChildrenAhead));
  TableState state = table->State.load();
  CameToTable(engine, state == TableState::Busy || state == TableState::Pending);
  // A worker is reading it: watched until the worker hands it over.
  if (state == TableState::Busy) {
    PayWakes(engine);
    for (int spin = 0; table->State.load(std::memory_order_acquire) == TableState::Busy && spin < kSpins; ++spin)
      Pause();
    if (table->State.load() == TableState::Busy) {
      Reach(engine, Plan::Point::WalkWaits, table.get());
      if (!WaitFor(engine, table.get(), [&] { return table->State.load() != TableState::Busy; })) return nullptr;
    }
    state = table->State.load();
  }
  for (;;) {
    if (state == TableState::Pending) {
      if (!table->State.compare_exchange_weak(state, TableState::Taken)) continue;
      // No worker began it: the walk reads it (short of descriptors, the
      // walk opens it its own way, which frees what it can first).
      if (!ReadTable(engine, *table)) return nullptr;
      MakeChildren(table, AfterSubdirectories(*table, 0, kChildrenAhead));
      PayOnExit pay{engine};
      LockForWalk(engine);
      std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
      QueueWork(engine, table, true);
      return table;
    }
    if (state != TableState::Ready) return nullptr;  // dropped (never by a worker)
    if (table->State.compare_exchange_weak(state, TableState::Taken)) break;
  }
  engine->AheadTables.fetch_sub(1);
  engine->AheadEntries.fetch_sub(table->Entries.size());
  // Workers that found the window full sleep until half of it is free,
  // then fill it in one go: not one wake per table.
  if (engine->WindowFull.load() && LowWater(engine)) {
    PayOnExit pay{engine};
    LockForWalk(engine);
    std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
    engine->WindowFull = false;
    WakeFor(engine, Queued(engine));
  }
  return table;
}

void Engine::End(const TableRef& root) {
  State* engine = state_;
  if (!root || root->Parent) return;
  auto at = std::find(engine->Roots.begin(), engine->Roots.end(), root);
  if (at == engine->Roots.end()) return;
  Release(engine, root);
  root->Abandoned = true;
  engine->Roots.erase(at);
}

int Descriptor(const Table& table) { return table.Descriptor; }
dev_t Device(const Table& table) { return table.Device; }
ino_t Inode(const Table& table) { return table.Inode; }
const Listing& Entries(const Table& table) { return table.Entries; }

std::shared_ptr<void> TakePrepared(const Table& table) { return std::move(table.Prepared); }

// The walk comes to chunk `at` of a table: the chunks before it are
// passed (dropped, and left by workers still in them), and completion is
// queued a few chunks further.
static void MoveWalk(State* engine, const Table& table, uint32_t at) {
  TableRef self = std::const_pointer_cast<Table>(table.shared_from_this());
  PayOnExit pay{engine};
  LockForWalk(engine);
  std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
  for (uint32_t c = self->WalkAt; c < at && c < self->Chunks.size(); ++c) {
    if (!self->Chunks[c]) continue;
    self->Chunks[c]->Passed = true;
    self->Chunks[c].reset();
  }
  self->WalkAt = at;
  size_t runs = engine->Runs.size();
  QueueRuns(engine, self, (at + kChunksAhead) * kChunk);
  WakeFor(engine, engine->Runs.size() - runs);
  self->WalkChunk = self->Chunks[at];
  self->WalkChunkIndex = at;
}

bool Engine::TakeFacts(const Table& table, uint32_t index, Facts& out) {
  State* engine = state_;
  if (!table.Completes || index >= table.Entries.size()) return false;
  if (engine->GrowWanted.load(std::memory_order_relaxed)) GrowForWaits(engine);
  uint32_t at = index / kChunk;
  if (at != table.WalkChunkIndex) {
    if (table.WalkChunkIndex != UINT32_MAX && at < table.WalkChunkIndex) return false;  // passed
    if (table.WalkChunkIndex == UINT32_MAX && at == 0 && table.Chunks[0]) {
      // Its first chunk, made and queued by the thread that read it (a
      // worker, before it handed the table over, or the walk): nothing
      // is passed, nothing more to queue, no lock.
      table.WalkChunk = table.Chunks[0];
      table.WalkChunkIndex = 0;
    } else {
      MoveWalk(engine, table, at);
    }
  }
  if (!table.WalkChunk) return false;
  Slot& slot = table.WalkChunk->Slots[index % kChunk];
  uint8_t state = kFree;
  if (slot.State.compare_exchange_strong(state, kWalks)) return false;
  // A worker at it is usually done within microseconds: a short spin
  // costs less than a sleep and a wake.
  for (int spin = 0; state == kWorking && spin < kSpins; ++spin) {
    Pause();
    state = slot.State.load();
  }
  if (state == kWorking) {
    Reach(engine, Plan::Point::WalkWaits, &table, index);
    if (!WaitFor(engine, &slot, [&] { return slot.State.load() != kWorking; })) return false;
    state = slot.State.load();
  }
  if (state != kDone) return false;
  if (slot.Found.Stated) {
    auto changed = engine->Changed.find({slot.Found.Device, slot.Found.Inode});
    if (changed != engine->Changed.end() && changed->second > slot.Started) return false;
  }
  out = slot.Found;
  return true;
}

void Engine::Discard(std::shared_ptr<void> remains) {
  State* engine = state_;
  if (!remains) return;
  engine->WalkRemains.push_back(std::move(remains));
  if (engine->WalkRemains.size() < kRemainsBatch) return;
  PayOnExit pay{engine};
  LockForWalk(engine);
  std::unique_lock<EngineLock> hold(engine->Lock, std::adopt_lock);
  if (engine->Remains.size() >= kRemainsMost || !WithinBudget(engine)) {
    hold.unlock();
    engine->WalkRemains.clear();
    return;
  }
  engine->Remains.insert(engine->Remains.end(), std::make_move_iterator(engine->WalkRemains.begin()),
                         std::make_move_iterator(engine->WalkRemains.end()));
  engine->WalkRemains.clear();
  WakeFor(engine, 1);
}

void Engine::Relieve() {
  State* engine = state_;
  std::vector<std::shared_ptr<void>> remains;
  {
    LockForWalk(engine);
    std::lock_guard<EngineLock> hold(engine->Lock, std::adopt_lock);
    ReleaseAll(engine);
    engine->Pending = decltype(engine->Pending)();
    engine->Soon.clear();
    engine->SoonAt = 0;
    engine->Runs.clear();
    remains.swap(engine->Remains);
  }
  remains.clear();
  engine->WalkRemains.clear();
  LowerBudget(engine);
}

long HeldDescriptors() { return heldDescriptors.load(); }

void Engine::NoteChange(dev_t device, ino_t inode) {
  State* engine = state_;
  uint64_t count = engine->Changes.load() + 1;
  engine->Changed[{device, inode}] = count;
  engine->Changes.store(count);
}

}  // namespace ahead
