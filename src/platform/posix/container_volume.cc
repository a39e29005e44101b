// The container volume: archives and FAT images that the walk meets as
// host files, read through src/platform/archive and src/platform/fat as
// directories.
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
#include "platform/fat/fat_volume.h"
#include "platform/fat/partitions.h"
#include "platform/posix/directories.h"
#include "platform/posix/stamps.h"

namespace {

bool entering = false;

// Containers kept open at most.
constexpr size_t kMostKeptContainers = 8;
// Answers of IsEnteredContainer kept at most; the list is emptied when full.
constexpr size_t kMostKnownFiles = 1u << 16;

// One entry of a container's directory as a search delivers it.
struct Listed {
  std::string Name;  // 8.3, upper case
  uint8_t Attributes;
  PackedStamp Stamp;
  int64_t Size;
};

// A container file opened: an archive read, or a FAT image's volume.
struct Container {
  std::string Key;  // the DOS path of the file, as DosDirectoryKey spells it
  int Descriptor = -1;
  PackedStamp Stamp = 0;
  std::unique_ptr<Archive> Tree;
  std::unique_ptr<FatVolume> Fat;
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

// Opens the FAT volume of an image: a bare volume, or the first FAT
// volume of a partitioned disk. An image cut short stays a file (a short
// file of any kind would read as one).
bool OpenFat(FatVolume& volume, int& descriptor, uint64_t size) {
  std::unique_ptr<PartitionReader> table(new PartitionReader);
  return FatOpenDisk(volume, *table, ReadAt, &descriptor, size, kFatAnyPartition) == FatOpenResult::Ok;
}

// Whether the open file's first bytes show a container that is entered:
// an archive's signature, a FAT boot sector or a partition table with a
// FAT volume.
bool HoldsContainer(int descriptor, uint64_t size) {
  int context = descriptor;
  ArchiveSource source{ReadAt, &context, size};
  if (RecogniseArchive(source) != ArchiveKind::None) return true;
  std::unique_ptr<FatVolume> volume(new FatVolume);
  return OpenFat(*volume, context, size);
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
  if (RecogniseArchive(source) != ArchiveKind::None) {
    ArchiveOpenResult result;
    container->Tree = OpenArchive(source, container->Stamp, result);
    if (!container->Tree) return nullptr;
  } else {
    container->Fat.reset(new FatVolume);
    if (!OpenFat(*container->Fat, container->Descriptor, uint64_t(info.st_size))) return nullptr;
  }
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

// Whether a name a FAT image stores can stand in a path: no separator, no
// control character, no dot of its own ("." and ".." come apart).
bool SafeFatName(const FatEntry& entry) {
  for (uint8_t i = 0; i < entry.NameLength; ++i) {
    uint8_t c = entry.Name[i];
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return entry.NameLength > 0;
}

bool IsDotName(const FatEntry& entry) { return entry.NameLength > 0 && entry.Name[0] == '.'; }

std::string NameOf(const FatEntry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.Name), entry.NameLength);
}

// The FAT entry at a path inside the image (names matched as listed);
// false when there is none or the path is the root.
bool FindFat(Container& container, const std::string& path, FatEntry& out) {
  FatVolume& volume = *container.Fat;
  std::unique_ptr<FatDirectoryCursor> cursor(new FatDirectoryCursor);
  uint32_t cluster = 0;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    FatOpenDirectory(volume, cluster, *cursor);
    bool found = false;
    FatEntry entry;
    while (FatNextEntry(volume, *cursor, entry)) {
      if (entry.Attributes & kAttrVolumeLabel || !SafeFatName(entry) || IsDotName(entry)) continue;
      if (NameOf(entry) == name) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    if (end == path.size()) {
      out = entry;
      return true;
    }
    if (!(entry.Attributes & kAttrDirectory) || FatIsRootCluster(volume, entry.FirstCluster)) return false;
    cluster = entry.FirstCluster;
    at = end + 1;
  }
  return false;
}

// The entries of the directory a path inside names ("" the root), and
// whether "." and ".." are to be put before them (a FAT subdirectory holds
// its own); false for a file or nothing.
bool ListDirectory(Container& container, const std::string& path, std::vector<Listed>& out, bool& addDots) {
  out.clear();
  if (container.Tree) {
    uint32_t listing = 0;
    if (!path.empty()) {
      const ArchiveEntry* entry = container.Tree->Find(path);
      if (!entry || entry->Directory == kNoArchiveDirectory) return false;
      listing = entry->Directory;
    }
    for (const ArchiveEntry& entry : container.Tree->Entries(listing))
      out.push_back(Listed{entry.DosName, entry.Attributes, entry.Stamp,
                           entry.Directory == kNoArchiveDirectory ? int64_t(entry.Size) : 0});
    addDots = true;
    return true;
  }
  FatVolume& volume = *container.Fat;
  uint32_t cluster = 0;
  addDots = path.empty();
  if (!path.empty()) {
    FatEntry directory;
    if (!FindFat(container, path, directory) || !(directory.Attributes & kAttrDirectory)) return false;
    cluster = directory.FirstCluster;
  }
  std::unique_ptr<FatDirectoryCursor> cursor(new FatDirectoryCursor);
  FatOpenDirectory(volume, cluster, *cursor);
  FatEntry entry;
  while (FatNextEntry(volume, *cursor, entry)) {
    if (entry.Attributes & kAttrVolumeLabel || !SafeFatName(entry)) continue;
    if (IsDotName(entry) && addDots) continue;
    bool isDirectory = entry.Attributes & kAttrDirectory;
    out.push_back(Listed{NameOf(entry), entry.Attributes, PackedStamp(entry.Date) << 16 | entry.Time,
                         isDirectory ? 0 : int64_t(entry.Size)});
  }
  return true;
}

// Positions of "." and "..": a container is a subdirectory of its drive.
constexpr uint32_t kDotEntries = 2;

struct ContainerSearch : VolumeSearch {
  std::shared_ptr<Container> Of;
  std::vector<Listed> Entries;
  uint32_t Dots = 0;
  uint8_t Mask[kMaskBytes];
  uint8_t AttributeMask = 0;

  bool Matches(const std::string& name) const {
    if (name == "." || name == "..") {
      for (size_t i = 0; i < 8; ++i)
        if (Mask[i] != '?') return false;
      return true;
    }
    uint8_t padded[kMaskBytes];
    PaddedForm(name.data(), name.size(), padded);
    for (size_t i = 0; i < kMaskBytes; ++i)
      if (Mask[i] != '?' && Mask[i] != padded[i]) return false;
    return true;
  }

  bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) override {
    for (uint32_t limit = uint32_t(Entries.size()) + Dots; position < limit; ++position) {
      if (position < Dots) {
        if (!(AttributeMask & kAttrDirectory) || !Matches(".")) continue;
        Assign(entry.Name, position == 0 ? "." : "..");
        entry.Attributes = kAttrDirectory;
        entry.Stamp = Of->Stamp;
        entry.Size = 0;
      } else {
        const Listed& found = Entries[position - Dots];
        if ((found.Attributes & (kAttrHidden | kAttrSystem | kAttrDirectory)) & ~AttributeMask) continue;
        if (!Matches(found.Name)) continue;
        Assign(entry.Name, found.Name.c_str());
        entry.Attributes = found.Attributes;
        entry.Stamp = found.Stamp;
        entry.Size = found.Size;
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
  if (!LocatePath(directorySpan, inside)) return nullptr;
  std::unique_ptr<ContainerSearch> search(new ContainerSearch);
  bool addDots;
  if (!ListDirectory(*inside.Of, inside.Path, search->Entries, addDots)) return nullptr;
  search->Of = inside.Of;
  search->Dots = addDots ? kDotEntries : 0;
  PaddedForm(mask.data(), mask.size(), search->Mask);
  search->AttributeMask = attributeMask;
  return search;
}

// A member of an archive being read. Seeking goes to the start (the
// stream begins again) or, to learn the size, to the end.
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

// A file of a FAT image being read.
class FatFile : public VolumeFile {
 public:
  FatFile(std::shared_ptr<Container> of, const FatEntry& entry) : of_(std::move(of)) {
    FatOpenFile(*of_->Fat, entry, cursor_);
  }
  int32_t Read(uint8_t* buffer, uint32_t count) override { return FatReadFile(*of_->Fat, cursor_, buffer, count); }
  int64_t Seek(int64_t offset, uint8_t origin) override {
    int64_t target = origin == kSeekFromEnd ? int64_t(cursor_.Size) + offset : offset;
    if ((origin != kSeekFromStart && origin != kSeekFromEnd) || target < 0 || target > int64_t(cursor_.Size) ||
        !FatSeekFile(*of_->Fat, cursor_, uint32_t(target)))
      return -1;
    return target;
  }
  bool SetStamp(PackedStamp) override { return false; }

 private:
  std::shared_ptr<Container> of_;
  FatFileCursor cursor_;
};

std::unique_ptr<VolumeFile> OpenContainerPath(ByteSpan path, uint8_t mode, DosLocation& location) {
  if (!entering || !ParseDosPath(path, location) || location.IsDevice) return nullptr;
  Inside inside;
  if (!LocateInside(location, inside) || inside.Path.empty()) return nullptr;
  // Read-only inside: an open for writing is refused as on a
  // write-protected diskette.
  if (mode != kOpenRead) return nullptr;
  if (inside.Of->Fat) {
    FatEntry entry;
    if (!FindFat(*inside.Of, inside.Path, entry) || entry.Attributes & kAttrDirectory) return nullptr;
    return std::unique_ptr<VolumeFile>(new FatFile(inside.Of, entry));
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry || entry->Directory != kNoArchiveDirectory || entry->Member == kNoArchiveMember) return nullptr;
  return std::unique_ptr<VolumeFile>(new MemberFile(inside.Of, entry->Member, entry->Size));
}

std::unique_ptr<VolumeFile> CreateInContainer(const DosLocation&) { return nullptr; }

bool GetContainerAttributes(ByteSpan path, uint8_t& attributes) {
  Inside inside;
  if (!LocatePath(path, inside) || inside.Path.empty()) return false;
  if (inside.Of->Fat) {
    FatEntry found;
    if (!FindFat(*inside.Of, inside.Path, found)) return false;
    attributes = found.Attributes;
    return true;
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry) return false;
  attributes = entry->Attributes;
  return true;
}

bool SetContainerAttributes(ByteSpan, uint8_t) { return false; }

bool ContainerDirectoryExists(const DosLocation& location) {
  Inside inside;
  std::vector<Listed> entries;
  bool addDots;
  return LocateInside(location, inside) && ListDirectory(*inside.Of, inside.Path, entries, addDots);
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
