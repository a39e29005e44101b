// Directory search of host directories, over the cached name tables.
//
// Each search holds its directory's table and remembers the position of
// the entry delivered last there: a walk's next find first is for the
// subdirectory it just delivered, which is then opened from that table
// without resolving the whole path again.
#include "platform/posix/host_find.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/posix/attributes.h"
#include "platform/posix/completion.h"
#include "platform/posix/directories.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/short_names.h"
#include "platform/posix/stamps.h"

namespace {

// Positions of "." and ".." in a directory below the root.
constexpr uint32_t kDotEntries = 2;

struct HostSearch;
// The search that delivered an entry last, while it is open.
HostSearch* lastDelivering = nullptr;
// Whether a host file is found as a directory; none until it is given.
FileFoundAsDirectory foundAsDirectory = nullptr;

struct HostSearch : VolumeSearch {
  DirectoryRef Directory;
  uint8_t Mask[kMaskBytes];  // "?" matches any byte
  bool MatchesAll = false;
  uint8_t AttributeMask = 0;
  // The pattern up to its last backslash ("C:\DOS\"): an entry's path is
  // this and its name. None when the pattern's directory depends on the
  // current drive or directory. Mostly the key and a backslash (a walk's
  // patterns are made of the names found), and then not kept twice.
  bool HasPrefix = false;
  bool PrefixIsKey = false;
  std::string EntryPathPrefix;  // unless PrefixIsKey
  std::string Key;  // the directory's cache key

  size_t PrefixLength() const { return PrefixIsKey ? Key.size() + 1 : EntryPathPrefix.size(); }
  // Whether `data` begins with the prefix (at least PrefixLength() bytes).
  bool BeginsWithPrefix(const uint8_t* data) const {
    if (!PrefixIsKey) return memcmp(data, EntryPathPrefix.data(), EntryPathPrefix.size()) == 0;
    return memcmp(data, Key.data(), Key.size()) == 0 && data[Key.size()] == '\\';
  }
  bool Begun = false;  // reading ahead below it was begun

  ~HostSearch() override;
  bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) override;
  void Started() override;
  void Complete(uint32_t position, DirEntry& entry, uint8_t needs) override;
};

bool NameMatches(const HostSearch& search, const std::string& name, bool isDot) {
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
bool AttributesMatch(const HostSearch& search, const HostEntry& entry) {
  uint8_t mask = search.AttributeMask;
  if (entry.IsDirectory && !(mask & kAttrDirectory)) return false;
  if ((mask & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem)) return true;
  const HostDirectory& directory = *search.Directory;
  struct stat info;
  if (fstatat(directory.Descriptor, entry.HostName.c_str(), &info, 0) != 0) return false;
  uint8_t attributes = ReadAttributes(directory, entry, info);
  return (attributes & (kAttrHidden | kAttrSystem) & ~mask) == 0;
}

uint32_t Limit(const HostSearch& search) {
  const HostDirectory& directory = *search.Directory;
  return uint32_t(directory.Entries.size()) + (directory.IsRoot() ? 0 : kDotEntries);
}

// Whether a file is found as a directory: a container that is entered, in
// a search that takes directories.
bool IsFoundAsDirectory(const HostSearch& search, const HostEntry& entry) {
  return !entry.IsDirectory && foundAsDirectory && (search.AttributeMask & kAttrDirectory) &&
         foundAsDirectory(search.Directory->Descriptor, entry.HostName);
}

// Fills the entry at `position` when it matches; false when it does not.
bool Deliver(const HostSearch& search, uint32_t position, DirEntry& entry) {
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
    isDirectory = host.IsDirectory || IsFoundAsDirectory(search, host);
    Assign(entry.Name, ByteSpan{reinterpret_cast<const uint8_t*>(host.DosName.data()), uint32_t(host.DosName.size())});
    entry.Attributes = isDirectory ? kAttrDirectory : 0;
    entry.Stamp = 0;
    entry.Size = 0;
    return true;
  }
  Assign(entry.Name, name);
  entry.Attributes = isDirectory ? kAttrDirectory : 0;
  entry.Stamp = 0;
  entry.Size = 0;
  return true;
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
  const HostSearch* parent = lastDelivering;
  if (!parent || !parent->HasPrefix) return false;
  const HostDirectory& table = *parent->Directory;
  if (table.LastDelivered >= table.Entries.size()) return false;
  const HostEntry& entry = table.Entries[table.LastDelivered];
  size_t prefixLength = parent->PrefixLength();
  const std::string& name = entry.DosName;
  size_t nameEnd = prefixLength + name.size();
  if (!entry.IsDirectory || pattern.Length <= nameEnd + 1 || pattern.Data[nameEnd] != '\\' ||
      !parent->BeginsWithPrefix(pattern.Data) ||
      memcmp(pattern.Data + prefixLength, name.data(), name.size()) != 0)
    return false;
  for (size_t i = nameEnd + 1; i < pattern.Length; ++i)
    if (pattern.Data[i] == '\\' || pattern.Data[i] == '/') return false;
  if (!ReadsBackAsItself(name)) return false;
  if (!OpenDosSubdirectory(parent->Directory, parent->Key, name, directory, key)) return false;
  maskAt = nameEnd + 1;
  return true;
}

// The stamp of "." or "..": that of the directory itself.
PackedStamp DirectoryStamp(const HostDirectory& directory) {
  struct stat info;
  return fstat(directory.Descriptor, &info) == 0 ? StampOfTime(info.st_mtime) : kEarliestStamp;
}

HostSearch::~HostSearch() {
  if (lastDelivering == this) lastDelivering = nullptr;
  ForgetCompletedOf(this);
  if (Begun) EndReadAhead(*Directory);
}

bool HostSearch::DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) {
  for (uint32_t limit = Limit(*this); position < limit; ++position) {
    if (Deliver(*this, position, entry)) {
      delivered = position;
      lastDelivering = this;
      return true;
    }
  }
  return false;
}

void HostSearch::Started() {
  Begun = true;
  BeginReadAhead(*Directory);
}

void HostSearch::Complete(uint32_t position, DirEntry& entry, uint8_t needs) {
  const HostDirectory& directory = *Directory;
  uint32_t dots = directory.IsRoot() ? 0 : kDotEntries;
  if (position < dots) {
    entry.Attributes = kAttrDirectory;
    entry.Stamp = DirectoryStamp(position == 0 ? directory : *directory.Parent);
    entry.Size = 0;
    return;
  }
  const HostEntry& host = directory.Entries[position - dots];
  if (IsFoundAsDirectory(*this, host)) {
    // A container shows its file's attributes and stamp as a directory:
    // the directory bit, and no size.
    CompleteHostEntry(this, directory, position - dots, position, needs & ~kCompleteForReading, entry);
    entry.Attributes = uint8_t(entry.Attributes | kAttrDirectory);
    entry.Size = 0;
    return;
  }
  CompleteHostEntry(this, directory, position - dots, position, needs, entry);
}

}  // namespace

void FindFilesAsDirectories(FileFoundAsDirectory test) { foundAsDirectory = test; }

bool FileIsFoundAsDirectory(int directory, const std::string& hostName) {
  return foundAsDirectory && foundAsDirectory(directory, hostName);
}

std::unique_ptr<VolumeSearch> OpenHostSearch(ByteSpan pattern, uint8_t attributeMask) {
  // A host drive has no volume label.
  if (attributeMask == kAttrVolumeLabel) return nullptr;
  DirectoryRef directory;
  std::string key;
  size_t maskAt;
  if (!OpenDeliveredSubdirectory(pattern, directory, key, maskAt) &&
      !ResolvePattern(pattern, directory, key, maskAt))
    return nullptr;
  if (!directory || directory->Descriptor < 0) return nullptr;
  std::unique_ptr<HostSearch> search(new HostSearch);
  search->Directory = directory;
  search->Key = std::move(key);
  const char* text = reinterpret_cast<const char*>(pattern.Data);
  PaddedForm(text + maskAt, pattern.Length - maskAt, search->Mask);
  search->MatchesAll = memcmp(search->Mask, "???????????", kMaskBytes) == 0;
  search->AttributeMask = attributeMask;
  // "C:\..." names the same directory whatever the current drive and
  // directory are.
  bool absolute = pattern.Length >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
  if (absolute) {
    search->HasPrefix = true;
    const std::string& key = search->Key;
    search->PrefixIsKey = maskAt == key.size() + 1 && memcmp(text, key.data(), key.size()) == 0 && text[key.size()] == '\\';
    if (!search->PrefixIsKey) search->EntryPathPrefix.assign(text, maskAt);
  }
  return search;
}

CompletedEntry* FindCompletedEntry(ByteSpan path) {
  CompletedEntry* completed = LastCompleted();
  if (!completed) return nullptr;
  const HostSearch& search = *static_cast<const HostSearch*>(completed->Owner);
  if (!search.HasPrefix) return nullptr;
  uint32_t dots = search.Directory->IsRoot() ? 0 : kDotEntries;
  if (completed->Position < dots) return nullptr;
  const HostEntry& entry = *completed->Entry;
  size_t prefixLength = search.PrefixLength();
  if (path.Length != prefixLength + entry.DosName.size() || !search.BeginsWithPrefix(path.Data) ||
      memcmp(path.Data + prefixLength, entry.DosName.data(), entry.DosName.size()) != 0)
    return nullptr;
  return completed;
}

int8_t KnownContent(ByteSpan path) {
  CompletedEntry* completed = LastCompleted();
  if (!completed || completed->Contains < 0) return -1;
  int8_t contains = completed->Contains;
  return FindCompletedEntry(path) ? contains : -1;
}
