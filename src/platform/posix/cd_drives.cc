// CD drives: a drive of the table that is a CD-ROM image, read directly
// through the CD reader (src/platform/iso) with pread, without mounting
// anything.
//
// The drive shows the volume as the CD-ROM extensions show it to a DOS
// program: the primary volume descriptor's tree with its 8.3 names,
// entries in the order of their records on the disc, the volume identifier
// as the label entry of the root (dated with the volume's creation), the
// recording date as the stamp, every file read-only and hidden where the
// record says so, a directory with the size of its extent (a whole number
// of 2048-byte blocks), and the 2048-byte block as the cluster of the
// totals. Joliet and Rock Ridge names are not read.
//
// As on a FAT image, an entry whose name holds a path separator or a
// control character or names a DOS device is not shown, and a directory
// whose extent another path already holds (an ancestor, or a second record
// of the same directory) is shown but holds no entries, so a hostile tree
// is walked once.
//
// The drive is read only, as a CD is: a change of attributes or of a stamp
// is refused as on a write-protected diskette, no file opens for writing
// and none is created, so a batch file cannot be opened there. The
// read-ahead engine of the host drives is not used here.
#include "platform/posix/cd_drives.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "criteria/fold.h"
#include "lang/host_texts.h"
#include "platform/iso/iso_volume.h"
#include "platform/posix/code_page.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/hostfs/positioned.h"
#include "platform/posix/short_names.h"
#include "platform/posix/stored_directories.h"

namespace {

constexpr uint8_t kOpenModeBits = 3;
constexpr uint8_t kSeekFromCurrent = 1;
// A cue sheet is a short text; a file larger than this is not read as one.
constexpr off_t kMostCueBytes = 65536;
// A directory is read in one piece up to this many bytes of the image
// (some 5,000 entries); the rest of a longer one block by block.
constexpr uint64_t kMostWindowBytes = 256 * 1024;
// The shortest directory record: 33 bytes and a name of one.
constexpr uint32_t kShortestRecord = 34;

typedef StoredDirectory<IsoEntry> CdDirectory;
typedef StoredDirectories<IsoEntry>::Ref CdDirectoryRef;

struct Cd {
  int Descriptor = -1;
  IsoVolume Volume;
  // By DOS path; a directory's place is its extent.
  StoredDirectories<IsoEntry> Directories;
  // Every block of a directory read so far, with the first block of the
  // directory that reached it first: only that directory reads it.
  std::unordered_map<uint32_t, uint32_t> DirectoryBlocks;
  // The image's bytes of the directory being listed, read at once: the
  // reader's reads that lie inside them are served from here.
  std::vector<uint8_t> Window;
  uint64_t WindowOffset = 0;
};

std::shared_ptr<Cd> cds[kDriveLetters];

// The volume's reads: from the window where it holds them.
bool ReadCdVolume(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Cd& cd = *static_cast<Cd*>(context);
  if (offset >= cd.WindowOffset && offset - cd.WindowOffset <= cd.Window.size() &&
      count <= cd.Window.size() - (offset - cd.WindowOffset)) {
    memcpy(buffer, cd.Window.data() + (offset - cd.WindowOffset), count);
    return true;
  }
  return hostfs::ReadDescriptorAt(&cd.Descriptor, offset, buffer, count);
}

// Reads the image's bytes of the directory at `extent` into the window,
// as far as the image and kMostWindowBytes go; an empty window where they
// cannot be read (the reader then reads, and fails, on its own).
void OpenWindow(Cd& cd, uint32_t extent, uint32_t bytes) {
  const IsoVolume& v = cd.Volume;
  uint64_t blocks = (uint64_t(bytes) + kIsoBlockBytes - 1) / kIsoBlockBytes;
  uint64_t start = uint64_t(extent) * v.SectorBytes;
  uint64_t length = blocks * v.SectorBytes;
  if (length > kMostWindowBytes) length = kMostWindowBytes;
  if (start >= v.ImageBytes) length = 0;
  else if (length > v.ImageBytes - start) length = v.ImageBytes - start;
  cd.Window.resize(size_t(length));
  cd.WindowOffset = start;
  if (length && !hostfs::ReadDescriptorAt(&cd.Descriptor, start, cd.Window.data(), uint32_t(length))) cd.Window.clear();
}

// Whether an entry may be shown (ShowableStoredName), the label included.
bool Showable(const IsoEntry& entry) {
  return ShowableStoredName(entry.Name, entry.NameLength, (entry.Attributes & kAttrVolumeLabel) != 0);
}

// The bytes of a directory at `extent` that are its own: its blocks up to
// the first one that another directory read first (or the image's end).
// Directories whose extents overlap are thus read once in all, however
// long their records say they are.
uint32_t ClaimBlocks(Cd& cd, uint32_t extent, uint32_t bytes) {
  uint64_t blocks = (uint64_t(bytes) + kIsoBlockBytes - 1) / kIsoBlockBytes;
  uint64_t there = cd.Volume.ImageBlocks > extent ? cd.Volume.ImageBlocks - extent : 0;
  if (blocks > there) blocks = there;
  uint64_t own = 0;
  while (own < blocks && cd.DirectoryBlocks.emplace(uint32_t(extent + own), extent).first->second == extent) ++own;
  return own == blocks ? bytes : uint32_t(own * kIsoBlockBytes);
}

// The entries of a directory (`of` null: the root); none when `empty`.
CdDirectoryRef ReadDirectory(Cd& cd, const IsoEntry* of, bool empty) {
  auto directory = std::make_shared<CdDirectory>();
  if (empty) return directory;
  std::unique_ptr<IsoDirectoryCursor> cursor(new IsoDirectoryCursor);
  if (of) {
    IsoEntry own = *of;
    own.ExtentBytes = ClaimBlocks(cd, own.Extent, own.ExtentBytes);
    IsoOpenDirectory(cd.Volume, own, *cursor);
  } else {
    IsoOpenRoot(cd.Volume, *cursor);
    cursor->Bytes = ClaimBlocks(cd, cursor->Extent, cursor->Bytes);
  }
  // Room for as many entries as the directory's bytes can hold records
  // (and the label), so the table is never moved while it grows.
  uint64_t most = cursor->Bytes / kShortestRecord + 1;
  directory->Entries.reserve(size_t(most < kIsoMostDirectoryEntries ? most : kIsoMostDirectoryEntries));
  OpenWindow(cd, cursor->Extent, cursor->Bytes);
  IsoEntry entry;
  while (IsoNextEntry(cd.Volume, *cursor, entry))
    if (Showable(entry)) directory->Entries.push_back(entry);
  cd.Window.clear();
  return directory;
}

// The directory at the first `count` names, read and cached on the way;
// null when a name is missing or is not a directory.
CdDirectoryRef OpenCdDirectory(Cd& cd, const std::vector<std::string>& names, size_t count) {
  auto placeOf = [](const IsoEntry& entry) { return entry.Extent; };
  auto read = [&](const IsoEntry* of, uint32_t, bool empty) { return ReadDirectory(cd, of, empty); };
  return cd.Directories.Open(names, count, cd.Volume.RootExtent, placeOf, read);
}

// The directory that holds a location's last name and that name's index
// there; false when it is the root, missing, or the label.
bool LocateCdEntry(const DosLocation& location, CdDirectoryRef& directory, int32_t& index) {
  Cd* cd = cds[location.Drive].get();
  if (!cd || location.Names.empty()) return false;
  directory = OpenCdDirectory(*cd, location.Names, location.Names.size() - 1);
  if (!directory) return false;
  index = directory->Find(location.Names.back());
  return index >= 0;
}

// ---- Searches ---------------------------------------------------------------

class CdSearch : public VolumeSearch {
 public:
  CdSearch(const std::shared_ptr<Cd>& cd, CdDirectoryRef directory, const std::string& mask, uint8_t attributeMask)
      : cd_(cd), directory_(std::move(directory)), attributeMask_(attributeMask) {
    PaddedForm(mask.data(), mask.size(), mask_);
  }

  bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) override {
    if (cd_.expired()) return false;  // the drive table was set up again
    const std::vector<IsoEntry>& entries = directory_->Entries;
    for (; position < entries.size(); ++position) {
      const IsoEntry& found = entries[position];
      if (!Matches(found)) continue;
      Assign(entry.Name, ByteSpan{found.Name, found.NameLength});
      entry.Attributes = found.Attributes;
      entry.Stamp = PackedStamp(found.Date) << 16 | found.Time;
      // A directory has the size of its extent, as its record gives it.
      entry.Size = found.Attributes & kAttrDirectory ? int64_t(found.ExtentBytes) : int64_t(found.Size);
      delivered = position;
      return true;
    }
    return false;
  }
  // A CD's find record is complete.
  void Complete(uint32_t, DirEntry&, uint8_t) override {}

 private:
  bool Matches(const IsoEntry& entry) const {
    return SearchTakesStored(mask_, attributeMask_, entry.Attributes, entry.Stored);
  }

  std::weak_ptr<Cd> cd_;
  CdDirectoryRef directory_;
  uint8_t mask_[kMaskBytes];  // "?" matches any byte
  uint8_t attributeMask_;
};

// ---- Files --------------------------------------------------------------------

class CdFile : public VolumeFile {
 public:
  CdFile(const std::shared_ptr<Cd>& cd, const IsoEntry& entry) : cd_(cd) {
    IsoOpenFile(cd->Volume, entry, cursor_);
  }

  int32_t Read(uint8_t* buffer, uint32_t count) override {
    std::shared_ptr<Cd> cd = cd_.lock();
    if (!cd) return -1;
    return IsoReadFile(cd->Volume, cursor_, buffer, count);
  }
  // Nothing is written on a CD: Write and Truncate refuse, and so does a
  // new stamp.
  int64_t Seek(int64_t offset, uint8_t origin) override {
    std::shared_ptr<Cd> cd = cd_.lock();
    if (!cd) return -1;
    int64_t size = int64_t(cursor_.Size);
    int64_t base = origin == kSeekFromEnd ? size : origin == kSeekFromCurrent ? int64_t(cursor_.Position) : 0;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || base + offset > size) return -1;
    int64_t target = base + offset;
    if (!IsoSeekFile(cd->Volume, cursor_, uint64_t(target))) return -1;
    return target;
  }
  bool SetStamp(PackedStamp) override { return false; }

 private:
  std::weak_ptr<Cd> cd_;
  IsoFileCursor cursor_;
};

// ---- The volume's operations ------------------------------------------------------

std::unique_ptr<VolumeSearch> OpenCdSearch(ByteSpan pattern, uint8_t attributeMask) {
  std::string mask;
  DosLocation location;
  if (!ParseImagePattern(pattern, location, mask)) return nullptr;
  const std::shared_ptr<Cd>& cd = cds[location.Drive];
  if (!cd) return nullptr;
  CdDirectoryRef directory = OpenCdDirectory(*cd, location.Names, location.Names.size());
  if (!directory) return nullptr;
  return std::unique_ptr<VolumeSearch>(new CdSearch(cd, directory, mask, attributeMask));
}

// A file opens for reading only.
std::unique_ptr<VolumeFile> OpenCdPath(ByteSpan path, uint8_t mode, DosLocation& location) {
  if (!ParseImagePath(path, location) || location.IsDevice) return nullptr;
  CdDirectoryRef directory;
  int32_t index;
  if ((mode & kOpenModeBits) != kOpenRead || !LocateCdEntry(location, directory, index)) return nullptr;
  const IsoEntry& entry = directory->Entries[size_t(index)];
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return nullptr;
  return std::unique_ptr<VolumeFile>(new CdFile(cds[location.Drive], entry));
}

// Nothing is created on a CD.
std::unique_ptr<VolumeFile> CreateCdFile(const DosLocation&) { return nullptr; }

bool GetCdAttributes(ByteSpan path, uint8_t& attributes) {
  DosLocation location;
  CdDirectoryRef directory;
  int32_t index;
  if (!ParseImagePath(path, location) || location.IsDevice || !LocateCdEntry(location, directory, index))
    return false;
  attributes = directory->Entries[size_t(index)].Attributes;
  return true;
}

// Every change is refused, as on a write-protected diskette; what the
// entry already has is no change.
bool SetCdAttributes(ByteSpan path, uint8_t attributes) {
  uint8_t now;
  return GetCdAttributes(path, now) && now == attributes;
}

bool CdDirectoryExists(const DosLocation& location) {
  Cd* cd = cds[location.Drive].get();
  return cd && OpenCdDirectory(*cd, location.Names, location.Names.size()) != nullptr;
}

bool CdAllocationInfo(int drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  if (!cds[drive]) return false;
  sectorsPerCluster = 1;
  bytesPerSector = uint16_t(kIsoBlockBytes);
  return true;
}

// No search reads ahead on a CD.
int8_t CdKnownContent(ByteSpan) { return -1; }

const char* ReasonOf(IsoOpenResult result) {
  switch (result) {
    case IsoOpenResult::Unreadable: return HostTexts.CdDescriptorsUnreadable;
    case IsoOpenResult::ImplausibleValues: return HostTexts.CdImplausibleValues;
    case IsoOpenResult::CutShort: return HostTexts.CdCutShortDescriptors;
    default: return "";
  }
}

// Whether the image's bytes show a CD: the standard identifier of a
// volume descriptor at block 16, in cooked or in raw sectors (mode 1 or 2).
bool ShowsCd(int descriptor) {
  static const uint64_t kAt[] = {16 * uint64_t(kIsoBlockBytes) + 1, 16 * uint64_t(kIsoRawSectorBytes) + 16 + 1,
                                 16 * uint64_t(kIsoRawSectorBytes) + 24 + 1};
  for (uint64_t at : kAt) {
    uint8_t id[5];
    if (hostfs::ReadDescriptorAt(&descriptor, at, id, sizeof id) && memcmp(id, "CD001", sizeof id) == 0) return true;
  }
  return false;
}

bool EndsWithCue(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = char(FoldChar(uint8_t(c)));
  return tail == ".CUE";
}

// The image a cue sheet names, its name taken relative to the sheet's
// folder; false when the text is no cue sheet of a data track.
bool ImageOfCue(int descriptor, const struct stat& info, const std::string& path, std::string& image) {
  if (info.st_size <= 0 || info.st_size > kMostCueBytes) return false;
  std::vector<uint8_t> text(size_t(info.st_size));
  IsoCue cue;
  if (!hostfs::ReadDescriptorAt(&descriptor, 0, text.data(), uint32_t(text.size())) ||
      !IsoParseCue(text.data(), uint32_t(text.size()), cue))
    return false;
  image.assign(reinterpret_cast<const char*>(text.data()) + cue.FileOffset, cue.FileLength);
  if (image[0] != '/') {
    size_t slash = path.rfind('/');
    image = path.substr(0, slash + 1) + image;
  }
  return true;
}

}  // namespace

const Volume kCdVolume = {
    OpenCdSearch,    OpenCdPath,        CreateCdFile,     GetCdAttributes,
    SetCdAttributes, CdDirectoryExists, CdAllocationInfo, RoomInDriveClusters, CdKnownContent,
};

// ---- Drives -------------------------------------------------------------------

ImageDrive TakeCdDrive(int drive, const std::string& path, std::string& reason) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ImageDrive::NotAnImage;
  std::unique_ptr<Cd> cd(new Cd);
  cd->Descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (cd->Descriptor < 0) return ImageDrive::NotAnImage;  // the other kinds say it cannot be read
  if (fstat(cd->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(cd->Descriptor);
    return ImageDrive::NotAnImage;
  }
  IsoOpenResult result = ShowsCd(cd->Descriptor) ? IsoOpenVolume(cd->Volume, ReadCdVolume, cd.get(),
                                                                  uint64_t(info.st_size))
                                                  : IsoOpenResult::NoIsoVolume;
  if (result == IsoOpenResult::NoIsoVolume) {
    std::string image;
    bool sheet = ImageOfCue(cd->Descriptor, info, path, image);
    close(cd->Descriptor);
    if (!sheet) {
      if (!EndsWithCue(path)) return ImageDrive::NotAnImage;
      reason = std::string(HostTexts.NoCdImage) + HostTexts.CueNoDataTrack;
      return ImageDrive::Rejected;
    }
    cd->Descriptor = open(image.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (cd->Descriptor < 0 || fstat(cd->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (cd->Descriptor >= 0) close(cd->Descriptor);
      reason = Formatted(HostTexts.CueImageUnreadable, image.c_str());
      return ImageDrive::Rejected;
    }
    result = IsoOpenVolume(cd->Volume, ReadCdVolume, cd.get(), uint64_t(info.st_size));
  }
  if (result != IsoOpenResult::Ok) {
    close(cd->Descriptor);
    reason = std::string(HostTexts.NoCdImage) +
             (result == IsoOpenResult::NoIsoVolume ? HostTexts.CdNoIsoVolume : ReasonOf(result));
    return ImageDrive::Rejected;
  }
  const IsoVolume& volume = cd->Volume;
  if (volume.VolumeBlocks > volume.ImageBlocks)
    reason = Formatted(HostTexts.ImageCutShort, (unsigned long long)(volume.ImageBlocks * kIsoBlockBytes),
                       (unsigned long long)(uint64_t(volume.VolumeBlocks) * kIsoBlockBytes));
  cds[drive] = std::shared_ptr<Cd>(std::move(cd));
  return ImageDrive::Taken;
}

void CloseCdDrives() {
  for (auto& cd : cds) {
    if (!cd) continue;
    close(cd->Descriptor);
    cd.reset();
  }
}
