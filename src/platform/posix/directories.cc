// Host directories read into DOS name tables, the cache of those tables,
// and the resolution of DOS paths through them.
//
// A directory is read once when it is first used (find first, or a path
// through it) and kept while someone holds it: an open search, a
// subdirectory below it, or the cache, which keeps a few unused ones too.
// Everything below a drive root is reached with openat from the parent's
// descriptor, so host paths longer than PATH_MAX work.
#include "platform/posix/directories.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "criteria/fold.h"
#include "lang/host_texts.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/hostfs/listing.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/short_names.h"

namespace {

// Unused tables kept for paths that come back (the batch file's directory,
// the start directory); each holds a descriptor, so fewer when the process
// may open only a few.
constexpr size_t kMostCached = 64;
constexpr size_t kLeastCached = 4;

size_t CacheLimit() {
  static const size_t limit = [] {
    struct rlimit descriptors;
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return kMostCached;
    return std::max(kLeastCached, std::min(kMostCached, size_t(descriptors.rlim_cur / 8)));
  }();
  return limit;
}

std::unordered_map<std::string, DirectoryRef> cache;
size_t evictAt = CacheLimit();
std::set<std::string> reportedShort;
uint64_t lastSerial = 0;
uint64_t enteredSerial = 0;
uint64_t tablesEpoch = 0;

bool IsOwnAncestor(const HostDirectory& directory) {
  for (const HostDirectory* up = directory.Parent.get(); up; up = up->Parent.get())
    if (up->Device == directory.Device && up->Inode == directory.Inode) return true;
  return false;
}

}  // namespace

namespace {

void Evict() {
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second.use_count() == 1)
      it = cache.erase(it);
    else
      ++it;
  }
  evictAt = std::max(cache.size() * 2, CacheLimit());
}

void Remember(const DirectoryRef& directory, const std::string& key) {
  cache[key] = directory;
  if (cache.size() >= evictAt) Evict();
}

DirectoryRef NewDirectory(int drive, const DirectoryRef& parent, int descriptor) {
  auto directory = std::make_shared<HostDirectory>();
  directory->Drive = drive;
  directory->Parent = parent;
  directory->Serial = ++lastSerial;
  directory->Descriptor = descriptor;
  struct stat info;
  if (descriptor >= 0 && fstat(descriptor, &info) == 0) {
    directory->Device = info.st_dev;
    directory->Inode = info.st_ino;
    bool timed = ReadAheadWaits();
    struct timespec from, to;
    if (timed) clock_gettime(CLOCK_MONOTONIC, &from);
    ReadEntries(*directory);
    if (timed && clock_gettime(CLOCK_MONOTONIC, &to) == 0)
      NoteOwnTable(int64_t(to.tv_sec - from.tv_sec) * 1000000000 + (to.tv_nsec - from.tv_nsec));
  }
  return directory;
}

// The directory at `index` of `parent` from the read-ahead engine; null
// when the engine has no table of it.
DirectoryRef AheadDirectory(int drive, const DirectoryRef& parent, uint32_t index) {
  if (!parent->Ahead) return nullptr;  // the engine reads nothing below it
  auto directory = std::make_shared<HostDirectory>();
  if (!TakeReadAhead(*parent, index, *directory)) return nullptr;
  directory->Drive = drive;
  directory->Parent = parent;
  directory->Serial = ++lastSerial;
  return directory;
}

// Opens the subdirectory `name` of an open directory, freeing descriptors
// when there are none; -1 when it cannot be opened, and said so when that
// is for want of descriptors.
int OpenSubdirectoryAt(int parent, const std::string& name, const std::string& dosPath) {
  if (parent < 0) {
    errno = 0;
    return -1;
  }
  int descriptor =
      OpenFreeing([&] { return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  if (descriptor < 0 && OutOfDescriptors()) ReportShortOfDescriptors(dosPath);
  return descriptor;
}

std::string RootKey(int drive) { return std::string(1, char('A' + drive)) + ':'; }

// What a directory read ahead leaves: its names, made by a worker, and
// the engine's table, which holds the descriptor.
struct Remains {
  std::vector<HostEntry> Entries;
  ahead::TableRef Table;
};

}  // namespace

HostDirectory::~HostDirectory() {
  if (Descriptor >= 0 && OwnsDescriptor) close(Descriptor);
  if (Ahead && ReadAheadRunning()) {
    auto remains = std::make_shared<Remains>();
    remains->Entries.swap(Entries);
    remains->Table = std::move(Ahead);
    DiscardReadAhead(std::move(remains));
  }
}

int32_t HostDirectory::Find(const std::string& dosName) const {
  if (LastDelivered < Entries.size() && Entries[LastDelivered].DosName == dosName) return int32_t(LastDelivered);
  if (!indexed_) {
    byDosName_.reserve(Entries.size());
    for (size_t i = 0; i < Entries.size(); ++i) byDosName_.emplace(Entries[i].DosName, uint32_t(i));
    indexed_ = true;
  }
  auto it = byDosName_.find(dosName);
  return it == byDosName_.end() ? -1 : int32_t(it->second);
}

uint64_t TablesEpoch() { return tablesEpoch; }

bool HostDirectory::Enter() const {
  if (enteredSerial == Serial) return true;
  if (Descriptor < 0 || fchdir(Descriptor) != 0) return false;
  enteredSerial = Serial;
  return true;
}

void ReadEntries(HostDirectory& directory) {
  if (IsOwnAncestor(directory)) return;
  hostfs::ListDirectory(
      directory.Descriptor, !directory.Parent || directory.Parent->Device != directory.Device,
      [&](const char* name, bool isDirectory, bool plain) {
        directory.Entries.push_back(HostEntry{name, std::string(), isDirectory, plain});
      },
      [&](size_t more) {
        std::vector<HostEntry>& entries = directory.Entries;
        if (entries.size() + more > entries.capacity())
          entries.reserve(std::max(entries.size() + more, 2 * entries.capacity()));
      });
  AssignShortNames(directory.Entries);
}

DirectoryRef OpenRootDirectory(int drive) {
  if (!DriveExists(drive)) return nullptr;
  std::string key = RootKey(drive);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  int descriptor = OpenSubdirectoryAt(DriveRootDescriptor(drive), ".", key + '\\');
  if (descriptor < 0) return nullptr;
  DirectoryRef root = NewDirectory(drive, nullptr, descriptor);
  Remember(root, key);
  return root;
}

std::string DosDirectoryKey(int drive, const std::vector<std::string>& names, size_t count) {
  std::string key = RootKey(drive);
  for (size_t i = 0; i < count; ++i) {
    key += '\\';
    key += names[i];
  }
  return key;
}

DirectoryRef OpenDosDirectory(int drive, const std::vector<std::string>& names, size_t count) {
  // Keys of every prefix: "C:", "C:\DOS", "C:\DOS\BIN", ...
  std::string key = RootKey(drive);
  std::vector<size_t> ends{key.size()};
  for (size_t i = 0; i < count; ++i) {
    key += '\\';
    key += names[i];
    ends.push_back(key.size());
  }
  DirectoryRef directory;
  size_t known = count + 1;
  while (known-- > 0) {
    auto it = cache.find(key.substr(0, ends[known]));
    if (it != cache.end()) {
      directory = it->second;
      break;
    }
  }
  if (!directory) {
    directory = OpenRootDirectory(drive);
    if (!directory) return nullptr;
    known = 0;
  }
  for (size_t i = known; i < count; ++i) {
    int32_t index = directory->Find(names[i]);
    if (index < 0 || !directory->Entries[size_t(index)].IsDirectory) return nullptr;
    if (DirectoryRef ahead = AheadDirectory(drive, directory, uint32_t(index))) {
      directory = ahead;
      Remember(directory, key.substr(0, ends[i + 1]));
      continue;
    }
    int descriptor =
        OpenSubdirectoryAt(directory->Descriptor, directory->Entries[size_t(index)].HostName, key.substr(0, ends[i + 1]));
    // Not remembered when short of descriptors: the next look tries again.
    if (descriptor < 0 && OutOfDescriptors()) return nullptr;
    directory = NewDirectory(drive, directory, descriptor);
    Remember(directory, key.substr(0, ends[i + 1]));
  }
  return directory;
}

bool OpenDosSubdirectory(const DirectoryRef& parent, const std::string& parentKey, const std::string& name,
                         DirectoryRef& out, std::string& key) {
  key.reserve(parentKey.size() + 1 + name.size());
  key = parentKey;
  key += '\\';
  key += name;
  auto known = cache.find(key);
  if (known != cache.end()) {
    out = known->second;
    return true;
  }
  auto up = cache.find(parentKey);
  if (up == cache.end() || up->second != parent) return false;
  int32_t index = parent->Find(name);
  if (index < 0 || !parent->Entries[size_t(index)].IsDirectory) {
    out = nullptr;
    return true;
  }
  out = AheadDirectory(parent->Drive, parent, uint32_t(index));
  if (!out) {
    int descriptor = OpenSubdirectoryAt(parent->Descriptor, parent->Entries[size_t(index)].HostName, key);
    if (descriptor < 0 && OutOfDescriptors()) {
      out = nullptr;
      return true;
    }
    out = NewDirectory(parent->Drive, parent, descriptor);
  }
  Remember(out, key);
  return true;
}

bool FindDosEntry(const DosLocation& location, DirectoryRef& directory, int32_t& index) {
  if (location.Names.empty()) return false;
  directory = OpenDosDirectory(location.Drive, location.Names, location.Names.size() - 1);
  if (!directory) return false;
  index = directory->Find(location.Names.back());
  return true;
}

void ForgetDirectory(const DirectoryRef& directory) {
  ++tablesEpoch;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->second == directory) {
      cache.erase(it);
      return;
    }
  }
}

void ForgetAllDirectories() {
  ++tablesEpoch;
  cache.clear();
  evictAt = CacheLimit();
  enteredSerial = 0;
}

bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

void FreeDescriptors() {
  int error = errno;
  Evict();
  RelieveReadAhead();
  errno = error;
}

void ReportShortOfDescriptors(const std::string& dosPath) {
  int error = errno;
  if (reportedShort.insert(dosPath).second) {
    // After what is printed so far; on a terminal on a row of its own, not
    // in the middle of the progress line.
    FlushConsole();
    bool sameScreen = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    std::string path = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(dosPath.data()), dosPath.size());
    fprintf(stderr, "%s%s: %s\n", sameScreen ? "\r\n" : "", HostTexts.ProgramName,
            Formatted(HostTexts.DirectoryUnreadable, path.c_str(), strerror(error)).c_str());
  }
  errno = error;
}
