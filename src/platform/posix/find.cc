// Directory search: find first, find next, find close and the completion of
// an entry, over the cached name tables.
//
// Each search holds its directory's table; the 21-byte search state of the
// entry names it (slot and generation in a table of searches) and the
// position of the entry delivered. Find delivers only the name and the
// directory bit; DosCompleteEntry makes the stat and, when attributes are
// needed, reads the extended attribute, so an entry whose name no mask
// takes costs neither. The completion remembers what its stat said, so the
// open of the same entry that a content search makes next needs no second
// path lookup. When the caller says the file is read next, a file that the
// listing showed as a plain file (no link) is opened right away, without
// following a link, and the stat of the open descriptor completes it: one
// lookup for both. That descriptor is closed unused at the next find call
// when the open does not come.
#include "platform/posix/find.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "criteria/fold.h"
#include "platform/dos_services.h"
#include "platform/posix/attributes.h"
#include "platform/posix/console.h"
#include "platform/posix/directories.h"
#include "platform/posix/image_drives.h"
#include "platform/posix/signals.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/short_names.h"
#include "platform/posix/stamps.h"

namespace {

constexpr uint32_t kStateMagic = 0x5350554C;  // "LUPS"
constexpr uint32_t kNoSlot = 0xFFFFFFFF;
// Positions of "." and ".." in a directory below the root.
constexpr uint32_t kDotEntries = 2;

struct SearchState {
  uint32_t Magic;
  uint32_t Slot;
  uint32_t Generation;
  uint32_t Position;
};
static_assert(sizeof(SearchState) <= kSearchStateBytes, "the search state fits the find record");

struct Search {
  DirectoryRef Directory;
  uint32_t Generation = 0;
  uint8_t Mask[kMaskBytes];  // "?" matches any byte
  bool MatchesAll = false;
  uint8_t AttributeMask = 0;
  // The pattern up to its last backslash ("C:\DOS\"): an entry's path is
  // this and its name. Empty when the pattern's directory depends on the
  // current drive or directory.
  std::string EntryPathPrefix;
  std::string Key;  // the directory's cache key
};

std::vector<Search> searches;
std::vector<uint32_t> freeSlots;
// The search that delivered an entry last: a walk's next find first is
// for the subdirectory it just delivered.
SearchState lastDelivering{0, kNoSlot, 0, 0};

// The entry completed last and its stat; valid while its search is open
// and no directory table has been forgotten since.
struct Completed {
  bool Valid = false;
  uint32_t Slot = 0;
  uint32_t Generation = 0;
  uint32_t Position = 0;
  uint64_t TablesEpoch = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  mode_t Mode = 0;
  int64_t Size = 0;
  int Descriptor = -1;  // opened for reading at the completion; -1: none
  int8_t Contains = -1;  // what a search ahead found in it; -1: none made
};
Completed completed;

void DropCompleted() {
  if (completed.Descriptor >= 0) close(completed.Descriptor);
  completed.Descriptor = -1;
  completed.Valid = false;
}

// Opens a plain file for the read that follows; false when that cannot
// be done (a file that became a link or something else since the listing,
// or one that cannot be read), and the completion then stats as usual.
bool OpenForReading(const HostDirectory& directory, const HostEntry& host, struct stat& info, int& descriptor) {
  descriptor = openat(directory.Descriptor, host.HostName.c_str(),
                      O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) return true;
  close(descriptor);
  descriptor = -1;
  return false;
}

SearchState ReadState(const DirEntry& entry) {
  SearchState state;
  memcpy(&state, entry.SearchState, sizeof state);
  return state;
}

void WriteState(DirEntry& entry, const SearchState& state) {
  memcpy(entry.SearchState, &state, sizeof state);
}

Search* SearchOf(const SearchState& state) {
  if (state.Magic != kStateMagic || state.Slot >= searches.size()) return nullptr;
  Search& search = searches[state.Slot];
  if (!search.Directory || search.Generation != state.Generation) return nullptr;
  return &search;
}

bool NameMatches(const Search& search, const std::string& name, bool isDot) {
  if (search.MatchesAll) return true;
  if (isDot) return memcmp(search.Mask, "????????", 8) == 0;
  uint8_t padded[kMaskBytes];
  PaddedForm(name.data(), name.size(), padded);
  for (size_t i = 0; i < kMaskBytes; ++i)
    if (search.Mask[i] != '?' && search.Mask[i] != padded[i]) return false;
  return true;
}

// Hidden, system and directory entries are found only when the mask asks
// for them, as on DOS. Only a mask without hidden or system needs the
// attributes read.
bool AttributesMatch(const Search& search, const HostEntry& entry) {
  uint8_t mask = search.AttributeMask;
  if (entry.IsDirectory && !(mask & kAttrDirectory)) return false;
  if ((mask & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem)) return true;
  const HostDirectory& directory = *search.Directory;
  struct stat info;
  if (fstatat(directory.Descriptor, entry.HostName.c_str(), &info, 0) != 0) return false;
  uint8_t attributes = ReadAttributes(directory, entry, info);
  return (attributes & (kAttrHidden | kAttrSystem) & ~mask) == 0;
}

uint32_t Limit(const Search& search) {
  const HostDirectory& directory = *search.Directory;
  return uint32_t(directory.Entries.size()) + (directory.IsRoot() ? 0 : kDotEntries);
}

// Fills the entry at `position` when it matches; false when it does not.
bool Deliver(const Search& search, uint32_t position, DirEntry& entry) {
  const HostDirectory& directory = *search.Directory;
  uint32_t dots = directory.IsRoot() ? 0 : kDotEntries;
  const char* name;
  bool isDirectory;
  if (position < dots) {
    name = position == 0 ? "." : "..";
    isDirectory = true;
    if (!NameMatches(search, name, true) || !(search.AttributeMask & kAttrDirectory)) return false;
  } else {
    const HostEntry& host = directory.Entries[position - dots];
    if (!NameMatches(search, host.DosName, false) || !AttributesMatch(search, host)) return false;
    directory.LastDelivered = position - dots;
    name = host.DosName.c_str();
    isDirectory = host.IsDirectory;
  }
  Assign(entry.Name, name);
  entry.Attributes = isDirectory ? kAttrDirectory : 0;
  entry.Stamp = 0;
  entry.Size = 0;
  return true;
}

// Delivers the first match at or after `position`; false at the end.
bool DeliverFrom(const Search& search, uint32_t position, DirEntry& entry, uint32_t& delivered) {
  for (uint32_t limit = Limit(search); position < limit; ++position) {
    if (Deliver(search, position, entry)) {
      delivered = position;
      return true;
    }
  }
  return false;
}

void Release(uint32_t slot) {
  searches[slot].Directory.reset();
  searches[slot].Generation++;
  freeSlots.push_back(slot);
}

// The directory of a search pattern, resolved from the drive on, its
// cache key and where its mask begins; false when the pattern names no
// directory.
bool ResolvePattern(ByteSpan pattern, DirectoryRef& directory, std::string& key, size_t& maskAt) {
  std::string directoryPart, mask;
  std::string whole(reinterpret_cast<const char*>(pattern.Data), pattern.Length);
  SplitPattern(whole, directoryPart, mask);
  DosLocation location;
  ByteSpan directorySpan{reinterpret_cast<const uint8_t*>(directoryPart.data()), uint32_t(directoryPart.size())};
  if (mask.empty() || !ParseDosPath(directorySpan, location) || location.IsDevice) return false;
  directory = OpenDosDirectory(location.Drive, location.Names, location.Names.size());
  key = DosDirectoryKey(location.Drive, location.Names, location.Names.size());
  maskAt = whole.size() - mask.size();
  return true;
}

// Whether a DOS name from a table reads back as itself in a path: 8.3
// (a huge ~N number can make a longer base) and no device.
bool ReadsBackAsItself(const std::string& name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  return base >= 1 && base <= 8 && (dot == std::string::npos || name.size() - dot - 1 <= 3) &&
         !IsDeviceName(name.substr(0, base));
}

// The pattern of the subdirectory that the search delivering last has just
// delivered ("C:\DOS\" + "BIN" + "\*.*"), the walk's next step: opened from
// that search's table, with the answer ResolvePattern gives, and without
// resolving the whole path again. False for any other pattern.
bool OpenDeliveredSubdirectory(ByteSpan pattern, DirectoryRef& directory, std::string& key, size_t& maskAt) {
  const Search* parent = SearchOf(lastDelivering);
  if (!parent || parent->EntryPathPrefix.empty()) return false;
  const HostDirectory& table = *parent->Directory;
  if (table.LastDelivered >= table.Entries.size()) return false;
  const HostEntry& entry = table.Entries[table.LastDelivered];
  const std::string& prefix = parent->EntryPathPrefix;
  const std::string& name = entry.DosName;
  size_t nameEnd = prefix.size() + name.size();
  if (!entry.IsDirectory || pattern.Length <= nameEnd + 1 || pattern.Data[nameEnd] != '\\' ||
      memcmp(pattern.Data, prefix.data(), prefix.size()) != 0 ||
      memcmp(pattern.Data + prefix.size(), name.data(), name.size()) != 0)
    return false;
  for (size_t i = nameEnd + 1; i < pattern.Length; ++i)
    if (pattern.Data[i] == '\\' || pattern.Data[i] == '/') return false;
  if (!ReadsBackAsItself(name)) return false;
  if (!OpenDosSubdirectory(parent->Directory, parent->Key, name, directory, key)) return false;
  maskAt = nameEnd + 1;
  return true;
}

// A search of a directory of an image drive, which the image answers.
bool FindFirstOnImage(ByteSpan pattern, uint8_t attributeMask, DirEntry& entry) {
  std::string directoryPart, mask;
  SplitPattern(std::string(reinterpret_cast<const char*>(pattern.Data), pattern.Length), directoryPart, mask);
  DosLocation location;
  ByteSpan directorySpan{reinterpret_cast<const uint8_t*>(directoryPart.data()), uint32_t(directoryPart.size())};
  if (mask.empty() || !(ParseDosPath(directorySpan, location) || ParseImagePath(directorySpan, location)) ||
      location.IsDevice)
    return false;
  return ImageFindFirst(location, mask, attributeMask, entry);
}

// The stamp of "." or "..": that of the directory itself.
PackedStamp DirectoryStamp(const HostDirectory& directory) {
  struct stat info;
  return fstat(directory.Descriptor, &info) == 0 ? StampOfTime(info.st_mtime) : kEarliestStamp;
}

}  // namespace

bool DosFindFirst(ByteSpan pattern, uint8_t attributeMask, DirEntry& entry) {
  CheckBreak();
  DropCompleted();
  TickConsole();
  WriteState(entry, SearchState{kStateMagic, kNoSlot, 0, 0});
  if (IsImagePath(pattern)) return FindFirstOnImage(pattern, attributeMask, entry);
  // A host drive has no volume label.
  if (attributeMask == kAttrVolumeLabel) return false;
  DirectoryRef directory;
  std::string key;
  size_t maskAt;
  if (!OpenDeliveredSubdirectory(pattern, directory, key, maskAt) &&
      !ResolvePattern(pattern, directory, key, maskAt))
    return false;
  if (!directory || directory->Descriptor < 0) return false;

  uint32_t slot;
  if (freeSlots.empty()) {
    slot = uint32_t(searches.size());
    searches.emplace_back();
  } else {
    slot = freeSlots.back();
    freeSlots.pop_back();
  }
  Search& search = searches[slot];
  search.Directory = directory;
  search.Key = std::move(key);
  const char* text = reinterpret_cast<const char*>(pattern.Data);
  PaddedForm(text + maskAt, pattern.Length - maskAt, search.Mask);
  search.MatchesAll = memcmp(search.Mask, "???????????", kMaskBytes) == 0;
  search.AttributeMask = attributeMask;
  // "C:\..." names the same directory whatever the current drive and
  // directory are.
  bool absolute = pattern.Length >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
  if (absolute)
    search.EntryPathPrefix.assign(text, maskAt);
  else
    search.EntryPathPrefix.clear();
  DirEntry found = entry;
  uint32_t position;
  if (!DeliverFrom(search, 0, found, position)) {
    Release(slot);
    return false;
  }
  entry = found;
  WriteState(entry, SearchState{kStateMagic, slot, search.Generation, position});
  lastDelivering = ReadState(entry);
  BeginReadAhead(*directory);
  return true;
}

bool DosFindNext(DirEntry& entry) {
  CheckBreak();
  DropCompleted();
  TickConsole();
  if (IsImageSearch(entry)) return ImageFindNext(entry);
  SearchState state = ReadState(entry);
  Search* search = SearchOf(state);
  if (!search) return false;
  DirEntry found = entry;
  uint32_t position;
  if (!DeliverFrom(*search, state.Position + 1, found, position)) return false;
  entry = found;
  state.Position = position;
  WriteState(entry, state);
  lastDelivering = state;
  return true;
}

void DosFindClose(DirEntry& entry) {
  DropCompleted();
  if (IsImageSearch(entry)) return ImageFindClose(entry);
  SearchState state = ReadState(entry);
  if (!SearchOf(state)) return;
  EndReadAhead(*searches[state.Slot].Directory);
  Release(state.Slot);
}

void DosCompleteEntry(DirEntry& entry, uint8_t needs) {
  CheckBreak();
  TickConsole();
  DropCompleted();
  if (IsImageSearch(entry)) return;  // an image's find record is complete
  SearchState state = ReadState(entry);
  Search* search = SearchOf(state);
  if (!search) return;
  const HostDirectory& directory = *search->Directory;
  uint32_t position = state.Position;
  uint32_t dots = directory.IsRoot() ? 0 : kDotEntries;
  if (position < dots) {
    entry.Attributes = kAttrDirectory;
    entry.Stamp = DirectoryStamp(position == 0 ? directory : *directory.Parent);
    entry.Size = 0;
    return;
  }
  const HostEntry& host = directory.Entries[position - dots];
  ahead::Facts facts;
  if (ReadAheadFacts(directory, position - dots, needs, facts)) {
    completed = Completed{true, state.Slot, state.Generation, position, TablesEpoch(),
                          facts.Device, facts.Inode, facts.Mode, facts.Size, -1, facts.Contains};
    AttributeFacts known{facts.Mode, host.HostName[0] == '.', false, 0};
    if ((needs & kCompleteAttributes) && facts.HasExtended)
      known.HasExtended = ParseDosAttrib(facts.Extended.data(), facts.Extended.size(), known.Extended);
    entry.Attributes = uint8_t((AttributesOf(known) & ~kAttrDirectory) | (host.IsDirectory ? kAttrDirectory : 0));
    entry.Stamp = StampOfTime(facts.ModifiedAt);
    entry.Size = host.IsDirectory ? 0 : facts.Size;
    return;
  }
  struct stat info;
  int descriptor = -1;
  bool opened = (needs & kCompleteForReading) && host.Plain && !host.IsDirectory &&
                OpenForReading(directory, host, info, descriptor);
  if (!opened && fstatat(directory.Descriptor, host.HostName.c_str(), &info, 0) != 0) {
    // Gone since it was listed: what the listing said, and nothing more.
    entry.Attributes = host.IsDirectory ? kAttrDirectory : kAttrArchive;
    entry.Stamp = kEarliestStamp;
    entry.Size = 0;
    return;
  }
  completed = Completed{true, state.Slot, state.Generation, position, TablesEpoch(),
                        info.st_dev, info.st_ino, info.st_mode, int64_t(info.st_size), descriptor};
  uint8_t attributes = (needs & kCompleteAttributes) ? ReadAttributes(directory, host, info)
                                                     : AttributesFromMode(host, info);
  // The listing said what it is; a file replaced meanwhile keeps that.
  entry.Attributes = uint8_t((attributes & ~kAttrDirectory) | (host.IsDirectory ? kAttrDirectory : 0));
  entry.Stamp = StampOfTime(info.st_mtime);
  entry.Size = host.IsDirectory ? 0 : int64_t(info.st_size);
}

bool FindCompletedEntry(ByteSpan path, CompletedEntry& out) {
  if (!completed.Valid || completed.TablesEpoch != TablesEpoch()) return false;
  SearchState state{kStateMagic, completed.Slot, completed.Generation, completed.Position};
  const Search* search = SearchOf(state);
  if (!search || search->EntryPathPrefix.empty()) return false;
  const HostDirectory& directory = *search->Directory;
  uint32_t dots = directory.IsRoot() ? 0 : kDotEntries;
  if (completed.Position < dots) return false;
  const HostEntry& entry = directory.Entries[completed.Position - dots];
  const std::string& prefix = search->EntryPathPrefix;
  if (path.Length != prefix.size() + entry.DosName.size() ||
      memcmp(path.Data, prefix.data(), prefix.size()) != 0 ||
      memcmp(path.Data + prefix.size(), entry.DosName.data(), entry.DosName.size()) != 0)
    return false;
  out = CompletedEntry{&directory, &entry, completed.Device, completed.Inode, completed.Mode, completed.Size,
                       completed.Descriptor};
  completed.Descriptor = -1;  // the caller's now
  return true;
}

int8_t DosKnownContent(ByteSpan path) {
  if (!completed.Valid || completed.Contains < 0) return -1;
  int8_t contains = completed.Contains;
  CompletedEntry entry;
  return FindCompletedEntry(path, entry) ? contains : -1;
}

void DropCompletedOpen() {
  if (completed.Descriptor >= 0) close(completed.Descriptor);
  completed.Descriptor = -1;
}
