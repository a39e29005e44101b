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

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/partitions.h"
#include "platform/iso/iso_volume.h"
#include "lang/host_texts.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/directories.h"
#include "platform/posix/hostfs/positioned.h"
#include "platform/posix/image_writes.h"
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

// Containers inside containers are entered to this depth (a host file is
// depth 1): a container that holds itself ends there.
constexpr int kMostContainerDepth = 4;
// A compressed member is entered only up to this size: it is read whole
// into memory, as a container needs its bytes in any order.
constexpr uint64_t kMostUnpackedContainerBytes = 16u << 20;

struct ContainerSearch;

// A container opened: an archive read, or a FAT image's volume, over a
// host file or over a member of the container around it.
struct Container {
  std::string Key;  // its DOS path: DosDirectoryKey's spelling of the host file, then names inside
  int Descriptor = -1;  // the host file's
  int Depth = 1;
  PackedStamp Stamp = 0;
  ArchiveSource Source = {};
  std::shared_ptr<Container> Outer;  // whose member it is
  ArchiveSlice Slice = {};           // a stored member's bytes in the outer source
  std::string Unpacked;              // a compressed member's bytes
  FatFileCursor InOuterFat = {};     // a file of an outer FAT image
  IsoFileCursor InOuterIso = {};     // a file of an outer CD image
  std::unique_ptr<Archive> Tree;
  std::unique_ptr<FatVolume> Fat;
  std::unique_ptr<IsoVolume> Iso;
  // A FAT image that is a host file takes changes; one inside another
  // container is read only.
  std::unique_ptr<ImageWriter> Writer;
  // The searches of its directories still open, which hold what the
  // listing showed.
  std::vector<ContainerSearch*> Searches;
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

// Opens the FAT volume of an image: a bare volume, or the first FAT
// volume of a partitioned disk. An image cut short stays a file (a short
// file of any kind would read as one).
bool OpenFat(FatVolume& volume, const ArchiveSource& source) {
  std::unique_ptr<PartitionReader> table(new PartitionReader);
  return FatOpenDisk(volume, *table, source.Read, source.Context, source.Size, kFatAnyPartition) ==
         FatOpenResult::Ok;
}

// Whether a source's first bytes show a container that is entered: an
// archive's signature, a FAT boot sector or a partition table with a FAT
// volume.
bool OpenIso(IsoVolume& volume, const ArchiveSource& source) {
  return IsoOpenVolume(volume, source.Read, source.Context, source.Size) == IsoOpenResult::Ok;
}

bool HoldsContainer(const ArchiveSource& source) {
  if (RecogniseArchive(source) != ArchiveKind::None) return true;
  std::unique_ptr<FatVolume> volume(new FatVolume);
  if (OpenFat(*volume, source)) return true;
  IsoVolume iso;
  return OpenIso(iso, source);
}

bool HoldsContainer(int descriptor, uint64_t size) {
  int context = descriptor;
  return HoldsContainer(ArchiveSource{hostfs::ReadDescriptorAt, &context, size});
}

// Opens a container's host file as OpenFreeing does and, when descriptors
// are still short, once more after letting go of the containers kept open
// (each holds its file's descriptor; those no search or file holds close).
template <typename Open>
int OpenReleasing(Open open) {
  int descriptor = OpenFreeing(open);
  if (descriptor >= 0 || !OutOfDescriptors() || kept.empty()) return descriptor;
  kept.clear();
  return open();
}

std::set<std::string> reported;

// Says on standard error, once for each, that a container cannot be read
// whole: it shows as far as it could be read (or as an empty directory);
// with `text` another of the host texts about the path. Short of memory,
// a container inside another is not entered (it shows as a file) and is
// named as a directory that cannot be read is.
void ReportUnreadable(const std::string& key, const char* text = nullptr, bool shortOfMemory = false) {
  if (!reported.insert(key).second) return;
  FlushConsole();
  bool sameScreen = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
  std::string path = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  fprintf(stderr, "%s%s: %s\n", sameScreen ? "\r\n" : "", HostTexts.ProgramName,
          shortOfMemory ? Formatted(HostTexts.DirectoryUnreadable, path.c_str(), strerror(ENOMEM)).c_str()
                        : Formatted(text ? text : HostTexts.ContainerUnreadable, path.c_str()).c_str());
}

// Reads the container's source as an archive or a FAT volume.
bool OpenContents(Container& container) {
  if (RecogniseArchive(container.Source) != ArchiveKind::None) {
    ArchiveOpenResult result;
    container.Tree = OpenArchive(container.Source, container.Stamp, result);
    return container.Tree != nullptr;
  }
  container.Fat.reset(new FatVolume);
  if (OpenFat(*container.Fat, container.Source)) return true;
  container.Fat.reset();
  container.Iso.reset(new IsoVolume);
  return OpenIso(*container.Iso, container.Source);
}

// The kept containers' unpacked members together hold at most this much
// (beside the newest): the oldest of them are let go beyond it, so a
// small archive of large compressed images costs no more than a few.
constexpr uint64_t kMostKeptUnpackedBytes = 2 * kMostUnpackedContainerBytes;

void Keep(const std::shared_ptr<Container>& container) {
  kept.insert(kept.begin(), container);
  if (kept.size() > kMostKeptContainers) kept.pop_back();
  uint64_t held = 0;
  for (size_t i = 1; i < kept.size();) {
    uint64_t bytes = kept[i]->Unpacked.size();
    if (bytes > 0 && held + bytes > kMostKeptUnpackedBytes) {
      kept.erase(kept.begin() + long(i));
      continue;
    }
    held += bytes;
    ++i;
  }
}

std::shared_ptr<Container> KeptAs(const std::string& key) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->Key != key) continue;
    std::shared_ptr<Container> found = kept[i];
    kept.erase(kept.begin() + long(i));
    kept.insert(kept.begin(), found);
    return found;
  }
  return nullptr;
}

// The container file at the first `count` names of `location`, opened and
// kept; null when it is no container.
std::shared_ptr<Container> OpenContainer(const DosLocation& location, size_t count) {
  std::string key = DosDirectoryKey(location.Drive, location.Names, count);
  if (std::shared_ptr<Container> found = KeptAs(key)) return found;
  DosLocation prefix = location;
  prefix.Names.resize(count);
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(prefix, directory, index) || index < 0) return nullptr;
  const HostEntry& entry = directory->Entries[size_t(index)];
  if (entry.IsDirectory) return nullptr;
  int descriptor = OpenReleasing(
      [&] { return openat(directory->Descriptor, entry.HostName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) {
    if (OutOfDescriptors()) ReportShortOfDescriptors(key);
    return nullptr;
  }
  std::shared_ptr<Container> container(new Container);
  container->Descriptor = descriptor;
  container->Key = key;
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || !HoldsContainer(descriptor, uint64_t(info.st_size)))
    return nullptr;
  container->Stamp = StampOfTime(info.st_mtime);
  container->Source = ArchiveSource{hostfs::ReadDescriptorAt, &container->Descriptor, uint64_t(info.st_size)};
  if (!OpenContents(*container)) {
    ReportUnreadable(key);
    return nullptr;
  }
  if (container->Tree && container->Tree->Notes().ListCutShort) ReportUnreadable(key);
  if (container->Fat) {
    std::string hostName = entry.HostName;
    container->Writer.reset(new ImageWriter(container->Descriptor, [directory, hostName] {
      return OpenFreeing([&] {
        return openat(directory->Descriptor, hostName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      });
    }));
  }
  Keep(container);
  return container;
}

// A path inside a container: the container and the DOS path below its
// root ("" for the root itself).
struct Inside {
  std::shared_ptr<Container> Of;
  std::string Path;
};

bool DescendNested(Inside& out);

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
    return DescendNested(out);
  }
  return false;
}

bool LocatePath(ByteSpan path, Inside& out) {
  DosLocation location;
  return ParseDosPath(path, location) && LocateInside(location, out);
}

// The entry a path names in the container holding it, a container itself
// (which LocatePath enters) included: its directory located, then its name.
bool LocateEntryInside(ByteSpan path, Inside& out) {
  DosLocation location;
  if (!ParseDosPath(path, location) || location.Names.empty()) return false;
  std::string name = location.Names.back();
  location.Names.pop_back();
  if (!LocateInside(location, out)) return false;
  if (!out.Path.empty()) out.Path += '\\';
  out.Path += name;
  return true;
}

// Whether a name an image stores may be shown inside a container: as on
// an image drive (ShowableStoredName: a path made of it names it, so no
// device's base name, and no control character), and no colon, which a
// path inside a container cannot hold. "." and ".." come apart.
bool ShowableInside(const uint8_t* name, uint8_t length) {
  return ShowableStoredName(name, length, false) && !memchr(name, ':', length);
}

bool SafeFatName(const FatEntry& entry) { return ShowableInside(entry.Name, entry.NameLength); }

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


// The CD image's entry at a path inside it; false when there is none or
// the path is the root.
bool FindIso(Container& container, const std::string& path, IsoEntry& out) {
  if (path.empty()) return false;
  return IsoFindPath(*container.Iso, reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), out) ==
         IsoFindResult::Found;
}

bool SafeIsoName(const IsoEntry& entry) { return ShowableInside(entry.Name, entry.NameLength); }

// ---- Containers inside containers ------------------------------------------

bool ReadOuterIsoFile(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Container& container = *static_cast<Container*>(context);
  IsoFileCursor& file = container.InOuterIso;
  if (offset > file.Size || count > file.Size - offset) return false;
  if (!IsoSeekFile(*container.Outer->Iso, file, offset)) return false;
  while (count > 0) {
    int32_t n = IsoReadFile(*container.Outer->Iso, file, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= uint32_t(n);
  }
  return true;
}

bool ReadUnpacked(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  const std::string& bytes = static_cast<Container*>(context)->Unpacked;
  if (offset > bytes.size() || count > bytes.size() - offset) return false;
  memcpy(buffer, bytes.data() + offset, count);
  return true;
}

bool ReadOuterFatFile(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Container& container = *static_cast<Container*>(context);
  FatFileCursor& file = container.InOuterFat;
  if (offset > file.Size || count > file.Size - offset) return false;
  if (!FatSeekFile(*container.Outer->Fat, file, uint32_t(offset))) return false;
  while (count > 0) {
    int32_t n = FatReadFile(*container.Outer->Fat, file, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= uint32_t(n);
  }
  return true;
}

// The container that the file at `path` inside `outer` holds, opened and
// kept; null when it holds none, lies too deep, or is compressed and too
// large to be read whole. `fatEntry` is the file's entry in a FAT image
// when the caller has it.
std::shared_ptr<Container> OpenNested(const std::shared_ptr<Container>& outer, const std::string& path,
                                      const FatEntry* fatEntry = nullptr) {
  if (outer->Depth >= kMostContainerDepth || path.empty()) return nullptr;
  std::string key = outer->Key + "\\" + path;
  if (std::shared_ptr<Container> found = KeptAs(key)) return found;
  std::shared_ptr<Container> container(new Container);
  container->Outer = outer;
  container->Depth = outer->Depth + 1;
  container->Key = key;
  if (outer->Tree) {
    const ArchiveEntry* entry = outer->Tree->Find(path);
    if (!entry || entry->Directory != kNoArchiveDirectory || entry->Member == kNoArchiveMember) return nullptr;
    container->Stamp = entry->Stamp;
    uint64_t offset, bytes;
    if (outer->Tree->StoredRange(entry->Member, offset, bytes)) {
      container->Slice = ArchiveSlice{outer->Source, offset, bytes};
      container->Source = SliceSource(container->Slice);
    } else {
      if (entry->Size > kMostUnpackedContainerBytes) return nullptr;
      std::unique_ptr<ArchiveMemberStream> stream = outer->Tree->OpenMember(entry->Member);
      uint8_t block[16384];
      try {
        // A stream gives no more than declared. Short of memory, the kept
        // containers give way first.
        try {
          container->Unpacked.reserve(size_t(entry->Size));
        } catch (const std::bad_alloc&) {
          kept.clear();
          container->Unpacked.reserve(size_t(entry->Size));
        }
        for (;;) {
          int64_t n = stream->Read(block, sizeof block);
          if (n < 0) return nullptr;
          if (n == 0) break;
          container->Unpacked.append(reinterpret_cast<const char*>(block), size_t(n));
          if (container->Unpacked.size() > kMostUnpackedContainerBytes) return nullptr;
        }
      } catch (const std::bad_alloc&) {
        ReportUnreadable(key, nullptr, true);
        return nullptr;
      }
      container->Source = ArchiveSource{ReadUnpacked, container.get(), container->Unpacked.size()};
    }
  } else if (outer->Iso) {
    IsoEntry found;
    if (!FindIso(*outer, path, found) || found.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return nullptr;
    container->Stamp = PackedStamp(found.Date) << 16 | found.Time;
    IsoOpenFile(*outer->Iso, found, container->InOuterIso);
    container->Source = ArchiveSource{ReadOuterIsoFile, container.get(), found.Size};
  } else {
    FatEntry found;
    if (!fatEntry) {
      if (!FindFat(*outer, path, found)) return nullptr;
      fatEntry = &found;
    }
    if (fatEntry->Attributes & (kAttrDirectory | kAttrVolumeLabel)) return nullptr;
    container->Stamp = PackedStamp(fatEntry->Date) << 16 | fatEntry->Time;
    FatOpenFile(*outer->Fat, *fatEntry, container->InOuterFat);
    container->Source = ArchiveSource{ReadOuterFatFile, container.get(), fatEntry->Size};
  }
  if (!HoldsContainer(container->Source)) return nullptr;
  if (!OpenContents(*container)) {
    ReportUnreadable(key);
    return nullptr;
  }
  if (container->Tree && container->Tree->Notes().ListCutShort) ReportUnreadable(key);
  Keep(container);
  return container;
}

// Whether the archive member of an entry may hold a container, from its
// first bytes alone, before it is read whole: an archive's signature, a
// boot sector's or partition table's closing mark, or the "CD001" of a CD
// image's first volume descriptor (block 16, in cooked or raw sectors).
bool MayHoldContainer(Container& outer, const ArchiveEntry& entry) {
  uint64_t offset, bytes;
  if (outer.Tree->StoredRange(entry.Member, offset, bytes)) return true;
  if (entry.Size > kMostUnpackedContainerBytes || entry.Size < kArchiveSignatureBytes) return false;
  std::unique_ptr<ArchiveMemberStream> stream = outer.Tree->OpenMember(entry.Member);
  constexpr size_t kBootBytes = 512;
  constexpr size_t kDescriptorAt[] = {16 * kIsoBlockBytes + 1, 16 * kIsoRawSectorBytes + 16 + 1,
                                      16 * kIsoRawSectorBytes + 24 + 1};
  constexpr size_t kHeadBytes = 16 * kIsoRawSectorBytes + 24 + 1 + 5;
  std::unique_ptr<uint8_t[]> head(new uint8_t[kHeadBytes]);
  size_t have = 0;
  while (have < kHeadBytes) {
    int64_t n = stream->Read(head.get() + have, kHeadBytes - have);
    if (n <= 0) break;
    have += size_t(n);
    if (have < kBootBytes) continue;
    if (ArchiveKindOf(head.get(), have) != ArchiveKind::None || (head[510] == 0x55 && head[511] == 0xAA))
      return true;
    // A CD image's first 32 KiB are its system area, empty but for a
    // hybrid disc's boot record (which the mark above shows): any other
    // byte there is no CD image, and nothing more is read.
    for (size_t i = 0; i < kBootBytes; ++i)
      if (head[i] != 0) return false;
  }
  if (ArchiveKindOf(head.get(), have) != ArchiveKind::None) return true;
  for (size_t at : kDescriptorAt)
    if (have >= at + 5 && memcmp(head.get() + at, "CD001", 5) == 0) return true;
  return false;
}

// Whether the file at `path` inside a container is a file there (not a
// directory, not missing), with its FAT entry for an image.
bool IsFileInside(Container& container, const std::string& path, FatEntry& fatEntry) {
  if (container.Tree) {
    const ArchiveEntry* entry = container.Tree->Find(path);
    return entry && entry->Directory == kNoArchiveDirectory;
  }
  if (container.Iso) {
    IsoEntry entry;
    return FindIso(container, path, entry) && !(entry.Attributes & (kAttrDirectory | kAttrVolumeLabel));
  }
  return FindFat(container, path, fatEntry) && !(fatEntry.Attributes & kAttrDirectory);
}

// Goes on through the containers that the path inside passes through,
// to the innermost: "GAME.ZIP\DISK1.IMG\SETUP.EXE" inside a drive's
// CD.ZIP ends with DISK1.IMG's volume and "SETUP.EXE". A file in the
// middle of the path that holds no container makes it name nothing.
bool DescendNested(Inside& out) {
  for (int depth = 0; depth < kMostContainerDepth && !out.Path.empty(); ++depth) {
    bool moved = false;
    size_t end = 0;
    while (!moved && end != std::string::npos) {
      end = out.Path.find('\\', end + (end ? 1 : 0));
      std::string prefix = out.Path.substr(0, end);
      FatEntry fatEntry;
      if (!IsFileInside(*out.Of, prefix, fatEntry)) continue;
      std::shared_ptr<Container> nested = OpenNested(out.Of, prefix, out.Of->Fat ? &fatEntry : nullptr);
      if (!nested) return end == std::string::npos;
      out.Of = nested;
      out.Path = end == std::string::npos ? std::string() : out.Path.substr(end + 1);
      moved = true;
    }
    if (!moved) return true;
  }
  return true;
}

// The entries of the directory a path inside names ("" the root), and
// whether "." and ".." are to be put before them (a FAT subdirectory holds
// its own); false for a file or nothing.
bool ListDirectory(const std::shared_ptr<Container>& of, const std::string& path, std::vector<Listed>& out,
                   bool& addDots, std::vector<FatEntry>* fatEntries = nullptr) {
  Container& container = *of;
  out.clear();
  std::string below = path.empty() ? path : path + "\\";
  // A file that holds a container is found as a directory, as on the drive.
  bool nests = container.Depth < kMostContainerDepth;
  if (container.Tree) {
    uint32_t listing = 0;
    if (!path.empty()) {
      const ArchiveEntry* entry = container.Tree->Find(path);
      if (!entry || entry->Directory == kNoArchiveDirectory) return false;
      listing = entry->Directory;
    }
    for (const ArchiveEntry& entry : container.Tree->Entries(listing)) {
      // A declared size no file can have (sizes are signed 64-bit here) is
      // no member's: it is left out, and the archive told about.
      if (entry.Directory == kNoArchiveDirectory && entry.Size >= uint64_t(INT64_MAX)) {
        ReportUnreadable(container.Key);
        continue;
      }
      Listed listed{entry.DosName, entry.Attributes, entry.Stamp,
                    entry.Directory == kNoArchiveDirectory ? int64_t(entry.Size) : 0};
      if (nests && entry.Directory == kNoArchiveDirectory && entry.Member != kNoArchiveMember &&
          MayHoldContainer(container, entry) && OpenNested(of, below + entry.DosName)) {
        listed.Attributes = uint8_t(listed.Attributes | kAttrDirectory);
        listed.Size = 0;
      }
      out.push_back(listed);
    }
    addDots = true;
    return true;
  }
  if (container.Iso) {
    IsoVolume& volume = *container.Iso;
    std::unique_ptr<IsoDirectoryCursor> cursor(new IsoDirectoryCursor);
    addDots = path.empty();
    if (path.empty()) {
      IsoOpenRoot(volume, *cursor);
    } else {
      IsoEntry directory;
      if (!FindIso(container, path, directory) || !(directory.Attributes & kAttrDirectory)) return false;
      IsoOpenDirectory(volume, directory, *cursor);
    }
    IsoEntry entry;
    std::vector<size_t> files;
    while (IsoNextEntry(volume, *cursor, entry)) {
      if (entry.Attributes & kAttrVolumeLabel || !SafeIsoName(entry)) continue;
      bool isDirectory = entry.Attributes & kAttrDirectory;
      if (!isDirectory) files.push_back(out.size());
      out.push_back(Listed{std::string(reinterpret_cast<const char*>(entry.Name), entry.NameLength),
                           entry.Attributes, PackedStamp(entry.Date) << 16 | entry.Time,
                           isDirectory ? 0 : int64_t(entry.Size)});
    }
    for (size_t i = 0; nests && i < files.size(); ++i) {
      Listed& listed = out[files[i]];
      if (OpenNested(of, below + listed.Name)) {
        listed.Attributes = uint8_t(listed.Attributes | kAttrDirectory);
        listed.Size = 0;
      }
    }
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
  std::vector<FatEntry> files;
  while (FatNextEntry(volume, *cursor, entry)) {
    if (entry.Attributes & kAttrVolumeLabel || !SafeFatName(entry)) continue;
    if (IsDotName(entry) && addDots) continue;
    bool isDirectory = entry.Attributes & kAttrDirectory;
    out.push_back(Listed{NameOf(entry), entry.Attributes, PackedStamp(entry.Date) << 16 | entry.Time,
                         isDirectory ? 0 : int64_t(entry.Size)});
    files.push_back(entry);
  }
  if (fatEntries) *fatEntries = files;
  // Files are tried once the listing is read: a nested image's reads move
  // the volume's cached blocks.
  for (size_t i = 0; nests && i < files.size(); ++i) {
    if (files[i].Attributes & kAttrDirectory || IsDotName(files[i])) continue;
    if (OpenNested(of, below + out[i].Name, &files[i])) {
      out[i].Attributes = uint8_t(out[i].Attributes | kAttrDirectory);
      out[i].Size = 0;
    }
  }
  return true;
}

// Positions of "." and "..": a container is a subdirectory of its drive.
constexpr uint32_t kDotEntries = 2;

// Searches of containers open: a file inside opens for writing (to take a
// stamp) only while a walk of a container is under way.
uint32_t openSearches = 0;

struct ContainerSearch : VolumeSearch {
  std::shared_ptr<Container> Of;
  std::vector<Listed> Entries;
  uint32_t Dots = 0;
  uint8_t Mask[kMaskBytes];
  uint8_t AttributeMask = 0;
  // Of a FAT image that takes changes: the directory's path inside, and
  // its entries as listed (in the order of Entries), by name once asked.
  std::string Directory;
  std::vector<FatEntry> FatEntries;
  std::unordered_map<std::string, size_t> FatByName;

  ContainerSearch() { ++openSearches; }
  ~ContainerSearch() override {
    --openSearches;
    if (!Of) return;
    std::vector<ContainerSearch*>& searches = Of->Searches;
    for (size_t i = 0; i < searches.size(); ++i)
      if (searches[i] == this) {
        searches.erase(searches.begin() + long(i));
        break;
      }
  }

  // What the listing showed of the entry `name`; null when it holds none.
  FatEntry* ListedFat(const std::string& name) {
    if (FatByName.empty())
      for (size_t i = 0; i < FatEntries.size(); ++i) FatByName.emplace(NameOf(FatEntries[i]), i);
    auto found = FatByName.find(name);
    return found == FatByName.end() ? nullptr : &FatEntries[found->second];
  }

  // "." and "..": a mask whose base is all "?" takes them, as on a disk.
  bool Matches(const std::string&) const {
    for (size_t i = 0; i < 8; ++i)
      if (Mask[i] != '?') return false;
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
        bool isDot = found.Name == "." || found.Name == "..";
        uint8_t stored[kMaskBytes];
        PaddedForm(found.Name.data(), found.Name.size(), stored);
        if (isDot ? !(AttributeMask & kAttrDirectory) || !Matches(found.Name)
                  : !SearchTakesStored(Mask, AttributeMask, found.Attributes, stored))
          continue;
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
  bool changeable = inside.Of->Writer != nullptr;
  if (!ListDirectory(inside.Of, inside.Path, search->Entries, addDots, changeable ? &search->FatEntries : nullptr))
    return nullptr;
  search->Of = inside.Of;
  if (changeable) {
    search->Directory = inside.Path;
    inside.Of->Searches.push_back(search.get());
  }
  search->Dots = addDots ? kDotEntries : 0;
  PaddedForm(mask.data(), mask.size(), search->Mask);
  search->AttributeMask = attributeMask;
  return search;
}

// A member of an archive being read. Seeking goes to the start (the
// stream begins again) or, to learn the size, to the end. A member whose
// content cannot be read (encrypted, a method not read here, damaged) is
// told about once on standard error, so a search for text in it does not
// miss it in silence.
class MemberFile : public VolumeFile {
 public:
  MemberFile(std::shared_ptr<Container> of, uint32_t member, uint64_t size, std::string path)
      : of_(std::move(of)),
        member_(member),
        size_(size),
        path_(std::move(path)),
        stream_(of_->Tree->OpenMember(member)) {}
  int32_t Read(uint8_t* buffer, uint32_t count) override {
    if (!stream_) return -1;
    int64_t n = stream_->Read(buffer, count);
    if (n > 0) position_ += uint64_t(n);
    if (n < 0) ReportUnreadable(path_, HostTexts.MemberUnreadable);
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
  std::string path_;  // its DOS path, as listed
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

// A file of a CD image being read.
class IsoFile : public VolumeFile {
 public:
  IsoFile(std::shared_ptr<Container> of, const IsoEntry& entry) : of_(std::move(of)) {
    IsoOpenFile(*of_->Iso, entry, cursor_);
  }
  int32_t Read(uint8_t* buffer, uint32_t count) override { return IsoReadFile(*of_->Iso, cursor_, buffer, count); }
  int64_t Seek(int64_t offset, uint8_t origin) override {
    int64_t target = origin == kSeekFromEnd ? int64_t(cursor_.Size) + offset : offset;
    if ((origin != kSeekFromStart && origin != kSeekFromEnd) || target < 0 || uint64_t(target) > cursor_.Size ||
        !IsoSeekFile(*of_->Iso, cursor_, uint64_t(target)))
      return -1;
    return target;
  }
  bool SetStamp(PackedStamp) override { return false; }

 private:
  std::shared_ptr<Container> of_;
  IsoFileCursor cursor_;
};

// ---- Changes inside FAT images -----------------------------------------------

// The entry at a path inside a FAT image that takes changes, as the
// listing of an open search of its directory showed it, else as read now
// into `fresh`; null when there is none.
FatEntry* ChangeableFat(const Inside& inside, FatEntry& fresh) {
  if (!inside.Of->Writer || inside.Path.empty()) return nullptr;
  size_t cut = inside.Path.rfind('\\');
  std::string directory = cut == std::string::npos ? std::string() : inside.Path.substr(0, cut);
  std::string name = cut == std::string::npos ? inside.Path : inside.Path.substr(cut + 1);
  for (ContainerSearch* search : inside.Of->Searches)
    if (search->Directory == directory)
      if (FatEntry* listed = search->ListedFat(name)) return listed;
  return FindFat(*inside.Of, inside.Path, fresh) ? &fresh : nullptr;
}

// A file of a FAT image opened for writing: it only takes a stamp, written
// at once (a refused one is reported as not set), even on a read-only file.
class FatStampFile : public VolumeFile {
 public:
  FatStampFile(std::shared_ptr<Container> of, std::string path) : inside_{std::move(of), std::move(path)} {}
  int32_t Read(uint8_t*, uint32_t) override { return -1; }
  int64_t Seek(int64_t, uint8_t) override { return -1; }
  bool SetStamp(PackedStamp stamp) override {
    FatEntry fresh;
    FatEntry* listed = ChangeableFat(inside_, fresh);
    if (!listed) return false;
    EntryChange change = StampChange(*listed, stamp);
    if (!change.NewTime && !change.NewDate) return true;
    return inside_.Of->Writer->Write(*inside_.Of->Fat, *listed, change);
  }

 private:
  Inside inside_;
};

// Only a FAT image that is a host file opens a file for writing, and only
// while a walk of a container is under way (so no batch file opens
// there); the rest inside is read only, as a write-protected diskette.
std::unique_ptr<VolumeFile> OpenForStamp(const Inside& inside) {
  FatEntry fresh;
  FatEntry* listed = openSearches > 0 ? ChangeableFat(inside, fresh) : nullptr;
  if (!listed || listed->Attributes & (kAttrDirectory | kAttrVolumeLabel) || !inside.Of->Writer->OpenForWriting())
    return nullptr;
  return std::unique_ptr<VolumeFile>(new FatStampFile(inside.Of, inside.Path));
}

std::unique_ptr<VolumeFile> OpenContainerPath(ByteSpan path, uint8_t mode, DosLocation& location) {
  if (!entering || !ParseDosPath(path, location) || location.IsDevice) return nullptr;
  Inside inside;
  if (!LocateInside(location, inside) || inside.Path.empty()) return nullptr;
  if (mode != kOpenRead) return OpenForStamp(inside);
  if (inside.Of->Fat) {
    FatEntry entry;
    if (!FindFat(*inside.Of, inside.Path, entry) || entry.Attributes & kAttrDirectory) return nullptr;
    return std::unique_ptr<VolumeFile>(new FatFile(inside.Of, entry));
  }
  if (inside.Of->Iso) {
    IsoEntry entry;
    if (!FindIso(*inside.Of, inside.Path, entry) || entry.Attributes & (kAttrDirectory | kAttrVolumeLabel))
      return nullptr;
    return std::unique_ptr<VolumeFile>(new IsoFile(inside.Of, entry));
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry || entry->Directory != kNoArchiveDirectory || entry->Member == kNoArchiveMember) return nullptr;
  return std::unique_ptr<VolumeFile>(
      new MemberFile(inside.Of, entry->Member, entry->Size, inside.Of->Key + '\\' + inside.Path));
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
  if (inside.Of->Iso) {
    IsoEntry found;
    if (!FindIso(*inside.Of, inside.Path, found)) return false;
    attributes = found.Attributes;
    return true;
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry) return false;
  attributes = entry->Attributes;
  return true;
}

bool ContainerDirectoryExists(const DosLocation& location);

// Inside a FAT image that is a host file the attribute byte changes as on
// an image drive; anywhere else inside it is refused. A container in the
// image is listed as a directory: a change asked from that listing is one
// of its file's entry, the directory bit aside.
bool SetContainerAttributes(ByteSpan path, uint8_t attributes) {
  DosLocation location;
  bool listedAsDirectory = (attributes & kAttrDirectory) && ParseDosPath(path, location) &&
                           ContainerDirectoryExists(location);
  Inside inside;
  FatEntry fresh;
  FatEntry* listed = LocateEntryInside(path, inside) ? ChangeableFat(inside, fresh) : nullptr;
  if (!listed) return false;
  if (listedAsDirectory && !(listed->Attributes & kAttrDirectory))
    attributes = uint8_t(attributes & ~kAttrDirectory);
  if ((listed->Attributes ^ attributes) & (kAttrVolumeLabel | kAttrDirectory)) return false;
  EntryChange change = AttributeChange(*listed, attributes);
  if (change.Bits == 0) return true;
  return inside.Of->Writer->Write(*inside.Of->Fat, *listed, change);
}

bool ContainerDirectoryExists(const DosLocation& location) {
  Inside inside;
  std::vector<Listed> entries;
  bool addDots;
  return LocateInside(location, inside) && ListDirectory(inside.Of, inside.Path, entries, addDots);
}

bool ContainerAllocationInfo(int, uint8_t&, uint16_t&) { return false; }

// The room a file inside takes: its size in the clusters of a FAT image
// or the blocks of a CD image, or the bytes an archive packs a member
// into (libarchive's formats tell none: there it is the declared size).
// Only the directories above the file are looked into: a file found on a
// host drive is not opened to learn that it lies in no container.
bool ContainerFileRoom(ByteSpan path, int64_t size, int64_t& bytes, uint32_t& unit) {
  DosLocation location;
  if (!entering || !ParseDosPath(path, location) || location.IsDevice || location.Names.empty()) return false;
  std::string name = location.Names.back();
  location.Names.pop_back();
  // A host directory (the walk has it cached) holds no container's files.
  if (OpenDosDirectory(location.Drive, location.Names, location.Names.size())) return false;
  Inside inside;
  if (!LocateInside(location, inside)) return false;
  if (!inside.Path.empty()) inside.Path += '\\';
  inside.Path += name;
  if (inside.Of->Fat) {
    bytes = size;
    unit = inside.Of->Fat->ClusterBytes;
    return true;
  }
  if (inside.Of->Iso) {
    bytes = size;
    unit = kIsoBlockBytes;
    return true;
  }
  const ArchiveEntry* entry = inside.Of->Tree->Find(inside.Path);
  if (!entry || entry->Directory != kNoArchiveDirectory) return false;
  // A member takes no more than the whole archive, whatever it declares.
  bytes = int64_t(std::min(entry->StoredSize, inside.Of->Source.Size));
  unit = 1;
  return true;
}

int8_t ContainerKnownContent(ByteSpan) { return -1; }

}  // namespace

void StartEnteringContainers() { entering = true; }

bool EnteringContainers() { return entering; }

void ForgetContainers() {
  kept.clear();
  known.clear();
  reported.clear();
}

bool IsEnteredContainer(int directory, const std::string& hostName) {
  if (!entering) return false;
  struct stat info;
  if (fstatat(directory, hostName.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  FileIdentity identity = IdentityOf(info);
  auto found = known.find(identity);
  if (found != known.end()) return found->second;
  int descriptor =
      OpenReleasing([&] { return openat(directory, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return false;
  bool holds = HoldsContainer(descriptor, uint64_t(info.st_size));
  close(descriptor);
  if (known.size() >= kMostKnownFiles) known.clear();
  known[identity] = holds;
  return holds;
}

const Volume kContainerVolume = {
    OpenContainerSearch,    OpenContainerPath,        CreateInContainer,       GetContainerAttributes,
    SetContainerAttributes, ContainerDirectoryExists, ContainerAllocationInfo, ContainerFileRoom, ContainerKnownContent,
};
