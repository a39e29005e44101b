// The container volume: archives that the walk meets as host files, read
// through src/platform/archive as directories.
//
// A path is taken apart by the drive's names; the first name that is a
// host file holding a container ends the host part, and the rest is a path
// inside that container. Containers opened are kept in a short list, the
// most recent first: a walk reads one container's directories one after
// another, and opens the members it lists while that container is kept.
// Open files hold their container, so a container dropped from the list
// stays readable while a member is read.
#include "platform/posix/container_volume.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/posix/directories.h"
#include "platform/posix/stamps.h"

namespace {

bool entering = false;

// Containers kept open at most.
constexpr size_t kMostKeptContainers = 8;
// Answers of IsEnteredContainer kept at most; the list is emptied when full.
constexpr size_t kMostKnownFiles = 1u << 16;

// A container file opened, its archive read.
struct Container {
  std::string Key;  // the DOS path of the file, as DosDirectoryKey spells it
  int Descriptor = -1;
  PackedStamp Stamp = 0;
  std::unique_ptr<Archive> Tree;
  ~Container() {
    Tree.reset();
    if (Descriptor >= 0) close(Descriptor);
  }
};

std::vector<std::shared_ptr<Container>> kept;

typedef std::tuple<dev_t, ino_t, off_t, time_t, long> FileIdentity;
std::map<FileIdentity, bool> known;

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity(info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

bool ReadAt(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  int descriptor = *static_cast<int*>(context);
  while (count > 0) {
    ssize_t n = pread(descriptor, buffer, count, off_t(offset));
    if (n <= 0) return false;
    buffer += n;
    count -= uint32_t(n);
    offset += uint64_t(n);
  }
  return true;
}

// Whether the open file's first bytes show a container that is entered.
bool HoldsContainer(int descriptor, uint64_t size) {
  int context = descriptor;
  ArchiveSource source{ReadAt, &context, size};
  return RecogniseArchive(source) != ArchiveKind::None;
}

// The container file at the first `count` names of `location`, opened and
// kept; null when it is no container.
std::shared_ptr<Container> OpenContainer(const DosLocation& location, size_t count) {
  std::string key = DosDirectoryKey(location.Drive, location.Names, count);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->Key != key) continue;
    std::shared_ptr<Container> found = kept[i];
    kept.erase(kept.begin() + long(i));
    kept.insert(kept.begin(), found);
    return found;
  }
  DosLocation prefix = location;
  prefix.Names.resize(count);
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(prefix, directory, index) || index < 0) return nullptr;
  const HostEntry& entry = directory->Entries[size_t(index)];
  if (entry.IsDirectory) return nullptr;
  int descriptor = OpenFreeing(
      [&] { return openat(directory->Descriptor, entry.HostName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return nullptr;
  std::shared_ptr<Container> container(new Container);
  container->Descriptor = descriptor;
  container->Key = key;
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || !HoldsContainer(descriptor, uint64_t(info.st_size)))
    return nullptr;
  container->Stamp = StampOfTime(info.st_mtime);
  ArchiveSource source{ReadAt, &container->Descriptor, uint64_t(info.st_size)};
  ArchiveOpenResult result;
  container->Tree = OpenArchive(source, container->Stamp, result);
  if (!container->Tree) return nullptr;
  kept.insert(kept.begin(), container);
  if (kept.size() > kMostKeptContainers) kept.pop_back();
  return container;
}

// A path inside a container: the container and the DOS path below its
// root ("" for the root itself).
struct Inside {
  std::shared_ptr<Container> Of;
  std::string Path;
};

bool LocateInside(const DosLocation& location, Inside& out) {
  if (!entering || location.IsDevice) return false;
  DosLocation prefix = location;
  for (size_t count = 1; count <= location.Names.size(); ++count) {
    prefix.Names.assign(location.Names.begin(), location.Names.begin() + long(count));
    DirectoryRef directory;
    int32_t index;
    if (!FindDosEntry(prefix, directory, index) || index < 0) return false;
    if (directory->Entries[size_t(index)].IsDirectory) continue;
    out.Of = OpenContainer(location, count);
    if (!out.Of) return false;
    out.Path.clear();
    for (size_t i = count; i < location.Names.size(); ++i) {
      if (!out.Path.empty()) out.Path += '\\';
      out.Path += location.Names[i];
    }
    return true;
  }
  return false;
}

bool LocatePath(ByteSpan path, Inside& out) {
  DosLocation location;
  return ParseDosPath(path, location) && LocateInside(location, out);
}

// The listing a path inside names: the root's for "", a directory's;
// false for a file or nothing.
bool ListingOf(const Inside& inside, uint32_t& listing) {
  if (inside.Path.empty()) {
    listing = 0;
    return true;
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry || entry->Directory == kNoArchiveDirectory) return false;
  listing = entry->Directory;
  return true;
}

// Positions of "." and "..": a container is a subdirectory of its drive.
constexpr uint32_t kDotEntries = 2;

struct ContainerSearch : VolumeSearch {
  std::shared_ptr<Container> Of;
  uint32_t Listing = 0;
  uint8_t Mask[kMaskBytes];
  uint8_t AttributeMask = 0;

  const std::vector<ArchiveEntry>& Entries() const { return Of->Tree->Entries(Listing); }

  bool Matches(const char* name, bool isDot) const {
    if (isDot) {
      for (size_t i = 0; i < 8; ++i)
        if (Mask[i] != '?') return false;
      return true;
    }
    uint8_t padded[kMaskBytes];
    PaddedForm(name, strlen(name), padded);
    for (size_t i = 0; i < kMaskBytes; ++i)
      if (Mask[i] != '?' && Mask[i] != padded[i]) return false;
    return true;
  }

  bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) override {
    const std::vector<ArchiveEntry>& entries = Entries();
    for (uint32_t limit = uint32_t(entries.size()) + kDotEntries; position < limit; ++position) {
      if (position < kDotEntries) {
        if (!(AttributeMask & kAttrDirectory) || !Matches(nullptr, true)) continue;
        Assign(entry.Name, position == 0 ? "." : "..");
        entry.Attributes = kAttrDirectory;
        entry.Stamp = Of->Stamp;
        entry.Size = 0;
      } else {
        const ArchiveEntry& found = entries[position - kDotEntries];
        uint8_t attributes = found.Attributes;
        if ((attributes & (kAttrHidden | kAttrSystem | kAttrDirectory)) & ~AttributeMask) continue;
        if (!Matches(found.DosName.c_str(), false)) continue;
        Assign(entry.Name, found.DosName.c_str());
        entry.Attributes = attributes;
        entry.Stamp = found.Stamp;
        entry.Size = found.Directory == kNoArchiveDirectory ? int64_t(found.Size) : 0;
      }
      delivered = position;
      return true;
    }
    return false;
  }

  // The find record is complete as delivered.
  void Complete(uint32_t, DirEntry&, uint8_t) override {}
};

std::unique_ptr<VolumeSearch> OpenContainerSearch(ByteSpan pattern, uint8_t attributeMask) {
  if (!entering || attributeMask == kAttrVolumeLabel) return nullptr;
  std::string whole(reinterpret_cast<const char*>(pattern.Data), pattern.Length);
  std::string directoryPart, mask;
  SplitPattern(whole, directoryPart, mask);
  if (mask.empty()) return nullptr;
  Inside inside;
  ByteSpan directorySpan{reinterpret_cast<const uint8_t*>(directoryPart.data()), uint32_t(directoryPart.size())};
  uint32_t listing;
  if (!LocatePath(directorySpan, inside) || !ListingOf(inside, listing)) return nullptr;
  std::unique_ptr<ContainerSearch> search(new ContainerSearch);
  search->Of = inside.Of;
  search->Listing = listing;
  PaddedForm(mask.data(), mask.size(), search->Mask);
  search->AttributeMask = attributeMask;
  return search;
}

// A member being read. Seeking goes to the start (the stream begins
// again) or, to learn the size, to the end.
class MemberFile : public VolumeFile {
 public:
  MemberFile(std::shared_ptr<Container> of, uint32_t member, uint64_t size)
      : of_(std::move(of)), member_(member), size_(size), stream_(of_->Tree->OpenMember(member)) {}
  int32_t Read(uint8_t* buffer, uint32_t count) override {
    if (!stream_) return -1;
    int64_t n = stream_->Read(buffer, count);
    if (n > 0) position_ += uint64_t(n);
    return int32_t(n);
  }
  int64_t Seek(int64_t offset, uint8_t origin) override {
    if (origin == kSeekFromEnd && offset == 0) return int64_t(size_);
    if (origin != kSeekFromStart || offset < 0) return -1;
    if (uint64_t(offset) == position_) return offset;
    if (offset != 0) return -1;
    stream_ = of_->Tree->OpenMember(member_);
    position_ = 0;
    return 0;
  }
  bool SetStamp(PackedStamp) override { return false; }

 private:
  std::shared_ptr<Container> of_;
  uint32_t member_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::unique_ptr<ArchiveMemberStream> stream_;
};

std::unique_ptr<VolumeFile> OpenContainerPath(ByteSpan path, uint8_t mode, DosLocation& location) {
  if (!entering || !ParseDosPath(path, location) || location.IsDevice) return nullptr;
  Inside inside;
  if (!LocateInside(location, inside) || inside.Path.empty()) return nullptr;
  // Read-only inside: an open for writing is refused as on a
  // write-protected diskette.
  if (mode != kOpenRead) return nullptr;
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry || entry->Directory != kNoArchiveDirectory || entry->Member == kNoArchiveMember) return nullptr;
  return std::unique_ptr<VolumeFile>(new MemberFile(inside.Of, entry->Member, entry->Size));
}

std::unique_ptr<VolumeFile> CreateInContainer(const DosLocation&) { return nullptr; }

bool GetContainerAttributes(ByteSpan path, uint8_t& attributes) {
  Inside inside;
  if (!LocatePath(path, inside) || inside.Path.empty()) return false;
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry) return false;
  attributes = entry->Attributes;
  return true;
}

bool SetContainerAttributes(ByteSpan, uint8_t) { return false; }

bool ContainerDirectoryExists(const DosLocation& location) {
  Inside inside;
  uint32_t listing;
  return LocateInside(location, inside) && ListingOf(inside, listing);
}

bool ContainerAllocationInfo(int, uint8_t&, uint16_t&) { return false; }

int8_t ContainerKnownContent(ByteSpan) { return -1; }

}  // namespace

void StartEnteringContainers() { entering = true; }

bool EnteringContainers() { return entering; }

bool IsEnteredContainer(int directory, const std::string& hostName) {
  if (!entering) return false;
  struct stat info;
  if (fstatat(directory, hostName.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  FileIdentity identity = IdentityOf(info);
  auto found = known.find(identity);
  if (found != known.end()) return found->second;
  int descriptor =
      OpenFreeing([&] { return openat(directory, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return false;
  bool holds = HoldsContainer(descriptor, uint64_t(info.st_size));
  close(descriptor);
  if (known.size() >= kMostKnownFiles) known.clear();
  known[identity] = holds;
  return holds;
}

const Volume kContainerVolume = {
    OpenContainerSearch,    OpenContainerPath,        CreateInContainer,       GetContainerAttributes,
    SetContainerAttributes, ContainerDirectoryExists, ContainerAllocationInfo, ContainerKnownContent,
};
