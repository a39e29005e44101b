// The walk's side of the read-ahead engine. The plan turns the core's
// needs into the engine's: every entry is completed ahead only when every
// name matches (otherwise the few that match are completed as the walk
// comes to them), and the extended attribute is read ahead only when the
// attributes are looked at. A drive root below which nothing is read
// ahead yet begins a tree; the engine is stopped before the process ends.
#include "platform/posix/read_ahead.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_services.h"
#include "platform/posix/console.h"
#include "platform/posix/engine/search.h"
#include "platform/posix/host_directory.h"
#include "platform/posix/short_names.h"
#include "platform/posix/signals.h"

namespace {

// Threads, the walk's own included, when LUPOR_THREADS does not say,
// measured on this machine class (15 cores, ext4, warm and cold caches).
// A content search, whose workers read and search whole files, gains up
// to about sixteen (below). A walk that reads tables (and stats) gains up to about
// twelve too, now that neither the kernel's table of descriptors nor a
// full window stalls the workers: warm medians on 15 cores, /usr names
// only 90 ms with 8 threads, 80 with 10, 80 with 12, 76 with 13; listing
// every entry of /usr 256, 236, 220, 224 ms; /usr/share names only 46, 41,
// 41, 39 ms; starting at 6 and growing took 85, 265 and 47 ms. So a walk
// starts with three threads fewer than the cores it may run on, at least
// kLeastWalkThreads (as many as before on machines of up to nine cores)
// and at most kMostWalkThreads. See the README.
constexpr unsigned kLeastWalkThreads = 6;
constexpr unsigned kCoresLeftOver = 3;
// A content search starts with one thread more than the cores, at least
// kLeastSearchThreads and at most kMostStartingSearchThreads: the walk
// mostly waits for the workers, and a worker often waits for a read.
// Warm medians on 15 cores, exact search: /usr/share 0.136 s with 12,
// 0.129 with 14, 0.125 with 16, 0.137 with 20; /usr 1.16, 1.06, 1.00 s;
// the 100,000-entry tree 0.177, 0.164, 0.153 s.
constexpr unsigned kLeastSearchThreads = 12;
constexpr unsigned kMostStartingSearchThreads = 16;
// A walk whose tables come slowly (a cold cache: the workers wait for the
// disk) grows up to this many: more requests in flight.
constexpr unsigned kMostWalkThreads = 12;
// A content search whose workers keep waiting for the disk grows up to
// this many: cold medians, /usr/share (61,000 files, 930 MB), 1.42 s with
// 12 threads, 1.40 with 16, 1.16 with 24, 1.15 with 32, 1.05 with 48,
// 1.06 with 64. Threads that wait take no core.
constexpr unsigned kMostSearchThreads = 48;

// With this many cores or fewer (those the process may run on) a warm walk
// that completes every entry is no faster with workers than alone: the
// walk and a worker share the cores, and handing tables over costs more
// than it saves (a listing of /usr/share on two cores: 0.53 s alone,
// 0.60 s with the default, 0.64 s with two threads). Such a walk waits
// as a names-only walk does (below) and starts its workers only when
// tables come slowly. A content search still gains from its workers there
// (0.94 s alone, 0.85 s with the default): they wait for file reads.
constexpr unsigned kFewCores = 2;

// The cores the process may run on.
unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? unsigned(online) : 1;
}

// A search whose masks leave most names out (the workers complete only
// the names they take) has its tables read ahead at once: since the walk takes tables without
// the engine's lock, six threads take half the time of one on a warm
// cache (a walk of /usr: 0.35 s alone, 0.18 s with six; /usr/share 0.17 s
// and 0.09 s). With few cores (kFewCores) it starts on the walk's thread
// alone, as a table is read in microseconds and the walk and a worker
// share the cores; its plan waits until the tables the walk reads itself
// come slowly: when of this many tables in a row a quarter took longer
// than 100 microseconds (a wait for the disk), the workers start.
constexpr uint32_t kSlowWindow = 32;
constexpr int64_t kSlowTableNanoseconds = 100000;

unsigned DefaultSearchThreads() {
  return std::min(kMostStartingSearchThreads, std::max(kLeastSearchThreads, UsableCores() + 1));
}

unsigned DefaultWalkThreads() {
  unsigned cores = UsableCores();
  unsigned count = cores > kCoresLeftOver ? cores - kCoresLeftOver : 1;
  return std::min(kMostWalkThreads, std::max(kLeastWalkThreads, count));
}

std::unique_ptr<ahead::Engine> engine;
unsigned threads = 0;  // 0: the default for the job
uint8_t plannedNeeds = 0;
// Entries are completed ahead: every one, or those whose names the masks
// take (nameTaken, the core's test, pure: the workers ask it).
bool completeAhead = false;
bool (*nameTaken)(ByteSpan name) = nullptr;

bool WantedEntry(const void* prepared, uint32_t index) {
  const HostEntry& entry = (*static_cast<const std::vector<HostEntry>*>(prepared))[index];
  return nameTaken(ByteSpan{reinterpret_cast<const uint8_t*>(entry.DosName.data()), uint32_t(entry.DosName.size())});
}
// The plan of the run, kept until the walk first searches a host
// directory: a run over image and CD drives alone starts no worker.
bool planPending = false;
bool planWaits = false;  // and then until its own tables come slowly
ahead::Plan pendingPlan;
uint32_t tablesTimed = 0, slowTables = 0;

}  // namespace

bool SetUpThreads(const char* text, std::string& error) {
  if (!text || !*text) return true;  // not set or empty: the default
  // Decimal digits and nothing else: no sign, no blank on either side.
  long value = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9' && value <= long(kMostThreads); ++at) value = value * 10 + (*at - '0');
  if (*at || value < 1 || value > long(kMostThreads)) {
    error = "LUPOR_THREADS must be a number from 1 to " + std::to_string(kMostThreads);
    return false;
  }
  threads = unsigned(value);
  return true;
}

void DosPlanWalk(const WalkPlan& walk) {
  NoteRunOnlyShows(walk.OnlyShows);
  unsigned count = threads ? threads : walk.SearchContents ? DefaultSearchThreads() : DefaultWalkThreads();
  if (count <= 1 || engine || planPending) return;
  ahead::Plan plan;
  plan.Threads = count - 1;
  plan.MostThreads = threads ? count - 1 : std::max(count, kMostWalkThreads) - 1;
  plan.MostSearchThreads = threads ? count - 1 : std::max(count, kMostSearchThreads) - 1;
  plannedNeeds = walk.Needs;
  // A mask's names are completed by the workers too, once they have named
  // a table: a walk that lists what "*.H" takes stats only those the
  // workers have not come to yet itself.
  nameTaken = walk.EveryName ? nullptr : walk.NameTaken;
  completeAhead = walk.EveryName || nameTaken;
  plan.Complete = completeAhead;
  plan.Wanted = nameTaken ? WantedEntry : nullptr;
  plan.ExtendedName = (walk.Needs & kCompleteAttributes) ? "user.DOSATTRIB" : nullptr;
  plan.Search = completeAhead && walk.SearchContents;
  if (plan.Search) {
    std::vector<std::string> patterns;
    for (uint8_t i = 0; i < walk.PatternCount; ++i)
      patterns.emplace_back(reinterpret_cast<const char*>(walk.Patterns[i].Data), walk.Patterns[i].Length);
    plan.Patterns = ahead::PreparePatterns(patterns, walk.Folded);
  }
  plan.Interrupt = &BreakPending;
  plan.Prepare = [](const ahead::Listing& listed) -> std::shared_ptr<void> {
    return std::make_shared<std::vector<HostEntry>>(NamedEntries(listed));
  };
  pendingPlan = plan;
  planPending = true;
  planWaits = !threads && !walk.SearchContents && UsableCores() <= kFewCores;
  tablesTimed = slowTables = 0;
}

bool ReadAheadWaits() { return planWaits; }

bool ReadAheadPlanned() { return planPending; }

void NoteOwnTable(int64_t nanoseconds) {
  if (!planWaits) return;
  slowTables += nanoseconds > kSlowTableNanoseconds;
  if (++tablesTimed < kSlowWindow) return;
  if (slowTables >= kSlowWindow / 4) {
    planWaits = planPending = false;
    engine = ahead::Engine::Start(pendingPlan);
  }
  tablesTimed = slowTables = 0;
}

namespace {

// `from`: the first entry the walk is not done with.
void BeginTree(HostDirectory& directory, uint32_t from) {
  if (directory.Ahead || directory.Descriptor < 0) return;
  ahead::Listing entries;
  size_t nameBytes = 0;
  for (const HostEntry& entry : directory.Entries) nameBytes += entry.HostName.size() + 1;
  entries.Reserve(directory.Entries.size(), nameBytes);
  for (const HostEntry& entry : directory.Entries)
    entries.Add(entry.HostName.data(), entry.HostName.size(), entry.IsDirectory, entry.Plain);
  ahead::Ancestry ancestors;
  for (const HostDirectory* up = directory.Parent.get(); up; up = up->Parent.get())
    ancestors.emplace_back(up->Device, up->Inode);
  directory.Ahead = engine->Begin(directory.Descriptor, entries, ancestors, from);
}

}  // namespace

void BeginReadAhead(HostDirectory& directory) {
  if (!engine && planPending && !planWaits) {
    planPending = false;
    engine = ahead::Engine::Start(pendingPlan);
  }
  if (!engine) return;
  BeginTree(directory, 0);
  // Workers started in the middle of a walk: the directories it is in,
  // their own tables read by the walk, are read ahead from where it is
  // too, after the entry it went down (the one delivered last there).
  for (HostDirectory* up = directory.Parent.get(); up && !up->Ahead && up->Descriptor >= 0; up = up->Parent.get())
    BeginTree(*up, up->LastDelivered + 1);
}

void EndReadAhead(HostDirectory& directory) {
  if (!directory.Ahead || !directory.OwnsDescriptor) return;
  if (engine) engine->End(directory.Ahead);
  directory.Ahead.reset();
}

bool ReadAheadFacts(const HostDirectory& directory, uint32_t index, uint8_t needs, ahead::Facts& facts) {
  if (!engine || !directory.Ahead || !completeAhead || (needs & ~plannedNeeds)) return false;
  if (!engine->TakeFacts(*directory.Ahead, index, facts)) return false;
  return facts.Stated && (facts.ExtendedRead || !(needs & kCompleteAttributes));
}

void NoteHostChange(const struct stat& info) {
  if (engine) engine->NoteChange(info.st_dev, info.st_ino);
}

void NoteHostChange(int descriptor) {
  struct stat info;
  if (engine && fstat(descriptor, &info) == 0) NoteHostChange(info);
}

bool ReadAheadRunning() { return engine != nullptr; }

bool TakeReadAhead(const HostDirectory& parent, uint32_t index, HostDirectory& child) {
  if (!engine || !parent.Ahead) return false;
  ahead::TableRef table = engine->Child(parent.Ahead, index, parent.Entries[index].HostName);
  if (!table) return false;
  child.Descriptor = ahead::Descriptor(*table);
  child.OwnsDescriptor = false;
  child.Device = ahead::Device(*table);
  child.Inode = ahead::Inode(*table);
  child.Ahead = table;
  std::shared_ptr<void> prepared = ahead::TakePrepared(*table);
  if (prepared)
    child.Entries = std::move(*std::static_pointer_cast<std::vector<HostEntry>>(prepared));
  else
    child.Entries = NamedEntries(ahead::Entries(*table));
  return true;
}

void DiscardReadAhead(std::shared_ptr<void> remains) {
  if (engine) engine->Discard(std::move(remains));
}

void RelieveReadAhead() {
  if (engine) engine->Relieve();
}

void StopReadAhead() {
  engine.reset();
  planPending = planWaits = false;
}
