// The read-ahead engine: worker threads that read host directory tables
// ahead of a depth-first walk, in the walk's own order, and complete their
// entries (a stat, one extended attribute, a search of a file's bytes for
// a few patterns) before the walk asks for them.
//
// It knows host names, descriptors and bytes, and nothing of what the walk
// makes of them. The walk makes an engine with a plan (how many workers,
// what to complete), begins a tree at a directory it is about to search, and then
// takes each subdirectory's table and each entry's facts as it comes to
// them: what a worker has ready is handed over, what a worker has in hand
// is waited for, and anything else the walk does itself (null or false
// here), so a walk that leaves the engine's order (a skipped directory,
// a lookup of its own) only costs speed. Tables ahead of the walk are a
// window: at most Plan::WindowTables tables and Plan::WindowEntries
// entries are held unread by the walk; whatever the walk has passed by
// is dropped.
//
// An engine is an object: the walk starts one with a plan (Engine::Start)
// and destroys it to stop its workers; nothing of it is shared between
// engines but the count of descriptors tables hold. All calls but the
// workers' own come from one thread, the walk's. Facts
// of a file the walk has changed since a worker began on them (NoteChange)
// are never handed out.
#ifndef LUPOR_PLATFORM_POSIX_ENGINE_READ_AHEAD_H
#define LUPOR_PLATFORM_POSIX_ENGINE_READ_AHEAD_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ahead {

class Listing;
class SearchPatterns;
struct Table;

struct Plan {
  unsigned Threads = 0;  // workers; the engine does not start below 1
  // Workers the engine may grow to when the walk keeps coming to tables
  // no worker has read yet (the workers then wait for the disk).
  unsigned MostThreads = 0;
  // With Search: workers it may grow to when the workers' searches keep
  // waiting for the disk (0: MostThreads).
  unsigned MostSearchThreads = 0;
  // Stat every listed entry (links followed) of every table read.
  bool Complete = false;
  // And read this extended attribute of each (null: none).
  const char* ExtendedName = nullptr;
  // And search every regular file: whether one of the patterns occurs
  // (PreparePatterns, search.h; none: the walk searches every file itself).
  bool Search = false;
  std::shared_ptr<const SearchPatterns> Patterns;
  // The window. Workers read tables in the walk's order, but a table
  // queued late (below one whose read was slow, the next subdirectories of
  // a large directory) comes behind tables already read further on; when
  // those fill the window, the walk reads that table and everything below
  // it itself. A wide window makes that rare: a warm walk of /usr with six
  // threads took 111 ms with 256 tables and 32768 entries, 80 ms with
  // these (peak memory 10 -> 13 MB, a listing of every entry 10 -> 13 MB).
  size_t WindowTables = 2048;
  size_t WindowEntries = 262144;
  // Set by a signal handler: a wait for a worker gives up at once, so the
  // caller can take the break.
  volatile sig_atomic_t* Interrupt = nullptr;
  // Called by a worker with the entries of each table it has read: what
  // it gives back is handed to the walk with the table (Prepared), so the
  // walk's own work on a table can be done ahead too. Called on any
  // thread, at once on several: it must touch nothing shared.
  std::shared_ptr<void> (*Prepare)(const Listing& entries) = nullptr;
  // With Complete: whether entry `index` of a table is completed ahead,
  // asked of what Prepare gave for the table (null: every entry is). By
  // the worker that read the table, once for each entry, at once on
  // several threads: it must touch nothing shared.
  bool (*Wanted)(const void* prepared, uint32_t index) = nullptr;
  // For tests: called at each of the points below, by the thread that
  // reaches it, with the table and entry concerned. A test blocks in it to
  // hold a worker (or the walk) there, or counts what has been reached,
  // in place of waiting for a while. Null in a run.
  enum class Point {
    TableRead,    // a worker has read a table, before it hands it over
    EntryBegun,   // a worker has taken an entry, before it completes it
    EntryDone,    // a worker has completed an entry and handed it over
    WalkWaits,    // the walk is to wait for a worker (a table, an entry)
    // Every worker waits and no work they may do is queued: reached by
    // the last one to wait, with the engine's lock held (the hook must
    // not call the engine).
    Quiet,
  };
  void (*Reached)(Point point, const Table* table, uint32_t index) = nullptr;
};

// The entries a table shows: regular files and directories, or links to
// one; broken links, FIFOs, sockets and devices are left out. Names (the
// host's bytes) are kept one after another, each ended by a zero byte:
// a table of a hundred thousand entries costs a third of what as many
// strings would.
class Listing {
 public:
  void Reserve(size_t count, size_t nameBytes) {
    items_.reserve(count);
    names_.reserve(nameBytes);
  }
  void Add(const char* name, size_t length, bool isDirectory, bool plain) {
    items_.push_back(Item{uint32_t(names_.size()), isDirectory, plain});
    names_.append(name, length);
    names_.push_back('\0');
  }
  // Gives back room reserved beyond what the entries take.
  void Fit() {
    if (names_.capacity() > names_.size() + names_.size() / 4) names_.shrink_to_fit();
    if (items_.capacity() > items_.size() + items_.size() / 4) items_.shrink_to_fit();
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const char* Name(size_t i) const { return names_.data() + items_[i].At; }
  size_t NameLength(size_t i) const {
    return (i + 1 < items_.size() ? items_[i + 1].At : uint32_t(names_.size())) - items_[i].At - 1;
  }
  bool IsDirectory(size_t i) const { return items_[i].IsDirectory; }
  // The listing said what it is: no link, nothing unknown.
  bool Plain(size_t i) const { return items_[i].Plain; }

 private:
  struct Item {
    uint32_t At;
    bool IsDirectory;
    bool Plain;
  };
  std::vector<Item> items_;
  std::string names_;
};

// What a completion found of one entry.
struct Facts {
  bool Stated = false;  // false: the stat failed (the entry is gone)
  dev_t Device = 0;
  ino_t Inode = 0;
  mode_t Mode = 0;
  int64_t Size = 0;
  time_t ModifiedAt = 0;
  bool ExtendedRead = false;  // the attribute was asked for and answered
  bool HasExtended = false;
  std::string Extended;  // its value when present
  int8_t Contains = -1;  // 1 a pattern occurs, 0 none, -1 not searched
};

typedef std::shared_ptr<Table> TableRef;

// The (device, inode) pairs of a directory's ancestors, nearest first.
typedef std::vector<std::pair<dev_t, ino_t>> Ancestry;

// An engine: its workers and what they hold. Made by Start, stopped and
// destroyed with the object; tables the walk holds outlive it.
class Engine {
 public:
  // Starts the workers of a plan; null when it asks for none. The engine
  // keeps what it holds open well below the process's limit of
  // descriptors (null when the limit is too low to share), and starts
  // those workers the process has room for: null when not one can start.
  static std::unique_ptr<Engine> Start(const Plan& plan);
  // Stops the workers at once (a file being searched is left after its
  // current block), joins them and drops every table not handed out.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Begins reading ahead below a directory the walk is about to search:
  // `descriptor` open on it (the engine takes a copy of its own), its
  // entries as the walk has them, its ancestors. From entry `from` on: the
  // walk is done with those before (a directory it is in already). Null
  // when the engine holds as many descriptors as it may.
  TableRef Begin(int descriptor, const Listing& entries, const Ancestry& ancestors, uint32_t from = 0);
  // The table of the subdirectory at `index` of `parent` (named `name`
  // there); null when the engine has none, and the walk reads it itself.
  TableRef Child(const TableRef& parent, uint32_t index, const std::string& name);
  // Ends the read-ahead of the tree begun at `root`.
  void End(const TableRef& root);

  // The facts of the entry at `index`: true when a worker has them, after
  // waiting for one that is at it. False when the walk is to complete the
  // entry itself: no worker started on it (it is the walk's now), or its
  // file changed since (NoteChange), or the wait was interrupted.
  bool TakeFacts(const Table& table, uint32_t index, Facts& out);

  // The walk has changed the file (device, inode): facts begun before are
  // stale.
  void NoteChange(dev_t device, ino_t inode);

  // Hands over what the walk is done with (a table it has left, the names
  // made of it) to be destroyed by a worker: the descriptors it closes and
  // the memory it frees, most of it taken by the workers, cost the walk's
  // thread nothing.
  void Discard(std::shared_ptr<void> remains);

  // The walk is short of descriptors: the engine closes what it holds for
  // itself (tables ahead, what the walk handed over) and holds fewer from
  // now on. Tables the walk has taken stay open.
  void Relieve();

  struct State;

 private:
  explicit Engine(State* state) : state_(state) {}
  State* state_;
};

// A table's descriptor (open while the table lives; it closes it),
// device, inode, and entries in listing order (workers may still be
// completing them: read, never change).
int Descriptor(const Table& table);
dev_t Device(const Table& table);
ino_t Inode(const Table& table);
const Listing& Entries(const Table& table);
// What Plan::Prepare gave for the table, once (null: the table was read
// by the walk, or nothing was asked).
std::shared_ptr<void> TakePrepared(const Table& table);

// Descriptors held now by tables and by files being searched, of every
// engine, running or not.
long HeldDescriptors();

}  // namespace ahead

#endif
