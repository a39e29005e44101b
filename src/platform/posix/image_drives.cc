// Image drives: a drive of the table that is a FAT disk image, read
// directly through the image reader (src/platform/fat) with pread, without
// mounting anything.
//
// The drive shows what DOS shows on the volume: entries in the order on
// disk with their stored 8.3 names, the volume label in the root, stored
// attributes, stamps and sizes, and the boot sector's cluster size. It
// leaves out what would harm or hang: an entry whose stored name holds a
// path separator or names a DOS device is not shown (a path built from it
// would name something else), nor one whose name holds a control
// character (printed, it would act on the terminal), and a subdirectory whose clusters another
// path already holds (an ancestor, or a second entry for the same
// directory) is shown but holds no entries, so a damaged tree is walked
// once. Each directory cluster of the volume is read for one directory
// only, the first that reaches it: a chain that runs into clusters of
// another directory ends there, so chains that merge cost neither time
// nor memory more than once. The read-ahead engine of the host drives is
// not used here.
//
// The image is opened for reading only. A change of attributes or of a
// stamp is written in place by the image's writer (image_writes.h): under
// the image's lock, the entry read again, only the asked-for field. A
// read-only file takes a new stamp as it is, its attribute byte untouched.
// Files are never created and a file opens for writing only while a walk
// of an image is under way (to take its new stamp), so a batch file cannot
// be opened on an image drive.
#include "platform/posix/image_drives.h"


#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "criteria/fold.h"
#include "lang/host_texts.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/partitions.h"
#include "platform/posix/code_page.h"
#include "platform/posix/directories.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/hostfs/positioned.h"
#include "platform/posix/image_writes.h"
#include "platform/posix/short_names.h"
#include "platform/posix/stored_directories.h"

namespace {

constexpr uint32_t kImageStateMagic = 0x49505554;  // "TUPI"
constexpr uint8_t kOpenModeBits = 3;
constexpr uint8_t kSeekFromCurrent = 1;
typedef StoredDirectory<FatEntry> ImageDirectory;
typedef StoredDirectories<FatEntry>::Ref ImageDirectoryRef;

struct Image {
  std::string Path;
  int Descriptor = -1;  // read only
  std::unique_ptr<ImageWriter> Writer;
  FatVolume Volume;
  // By DOS path; a directory's place is its first cluster (0: the root of
  // FAT12 and FAT16).
  StoredDirectories<FatEntry> Directories;
  // Every cluster of a directory chain read so far, with the first
  // cluster of the directory that reached it first: only that directory
  // reads it (again, when its table was dropped from the cache).
  std::unordered_map<uint32_t, uint32_t> DirectoryClusters;
};

std::shared_ptr<Image> images[kDriveLetters];

const char* ReasonOf(FatOpenResult result) {
  switch (result) {
    case FatOpenResult::Unreadable: return HostTexts.ImageFirstSectorsUnreadable;
    case FatOpenResult::NoFatVolume: return HostTexts.ImageNoFatVolume;
    case FatOpenResult::NoSuchPartition: return HostTexts.ImageNoSuchPartition;
    case FatOpenResult::PartitionExtended: return HostTexts.ImagePartitionExtended;
    case FatOpenResult::TableDamaged: return HostTexts.ImageTableDamaged;
    case FatOpenResult::PartitionNotFat: return HostTexts.ImagePartitionNotFat;
    case FatOpenResult::ImplausibleValues: return HostTexts.ImageImplausibleValues;
    case FatOpenResult::CutShort: return HostTexts.ImageCutShortTables;
    default: return "";
  }
}

// Whether the path with a ":N" suffix (up to three digits) taken off is a
// regular file.
bool SplitPartition(const std::string& path, std::string& file, uint32_t& partition) {
  size_t colon = path.rfind(':');
  if (colon == std::string::npos || colon + 1 >= path.size() || path.size() - colon > 4) return false;
  partition = 0;
  for (size_t i = colon + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    partition = partition * 10 + uint32_t(path[i] - '0');
  }
  file = path.substr(0, colon);
  struct stat info;
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether an entry may be shown (ShowableStoredName).
bool Showable(const FatEntry& entry) {
  return ShowableStoredName(entry.Name, entry.NameLength, false);
}

// The directory a listing reads for, asked at each cluster of its chain.
struct ClusterClaim {
  Image* Of;
  uint32_t Directory;  // its first cluster
};

bool ClaimCluster(void* context, uint32_t cluster) {
  ClusterClaim& claim = *static_cast<ClusterClaim*>(context);
  return claim.Of->DirectoryClusters.emplace(cluster, claim.Directory).first->second == claim.Directory;
}

ImageDirectoryRef ReadDirectory(Image& image, uint32_t cluster, bool empty) {
  auto directory = std::make_shared<ImageDirectory>();
  if (empty) return directory;
  std::unique_ptr<FatDirectoryCursor> cursor(new FatDirectoryCursor);
  FatOpenDirectory(image.Volume, cluster, *cursor);
  ClusterClaim claim{&image, cursor->FirstCluster};
  cursor->Enter = ClaimCluster;
  cursor->EnterContext = &claim;
  FatEntry entry;
  // Of a cut image, what lies beyond its end is not shown: it would look
  // empty, or hold nothing a search could find.
  bool cut = FatCutShort(image.Volume);
  while (FatNextEntry(image.Volume, *cursor, entry))
    if (Showable(entry) && (!cut || FatEntryInImage(image.Volume, entry))) directory->Entries.push_back(entry);
  return directory;
}

// The directory at the first `count` names, read and cached on the way;
// null when a name is missing or is not a directory.
ImageDirectoryRef OpenImageDirectory(Image& image, const std::vector<std::string>& names, size_t count) {
  uint32_t root = image.Volume.Bits == 32 ? image.Volume.RootCluster : 0;
  auto placeOf = [&](const FatEntry& entry) {
    return FatIsRootCluster(image.Volume, entry.FirstCluster) ? root : entry.FirstCluster;
  };
  auto read = [&](const FatEntry*, uint32_t cluster, bool empty) { return ReadDirectory(image, cluster, empty); };
  return image.Directories.Open(names, count, root, placeOf, read);
}

// The directory that holds a location's last name and that name's index
// there; false when it is a root, missing, or the volume label.
bool LocateImageEntry(const DosLocation& location, ImageDirectoryRef& directory, int32_t& index) {
  Image* image = images[location.Drive].get();
  if (!image || location.Names.empty()) return false;
  directory = OpenImageDirectory(*image, location.Names, location.Names.size() - 1);
  if (!directory) return false;
  index = directory->Find(location.Names.back());
  return index >= 0;
}

// ---- Searches ---------------------------------------------------------------

uint32_t openSearches = 0;

class ImageSearch : public VolumeSearch {
 public:
  ImageSearch(const std::shared_ptr<Image>& image, ImageDirectoryRef directory, const std::string& mask,
              uint8_t attributeMask)
      : image_(image), directory_(std::move(directory)), attributeMask_(attributeMask) {
    PaddedForm(mask.data(), mask.size(), mask_);
    ++openSearches;
  }
  ~ImageSearch() override { --openSearches; }

  bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) override {
    if (image_.expired()) return false;  // the drive table was set up again
    const std::vector<FatEntry>& entries = directory_->Entries;
    for (; position < entries.size(); ++position) {
      const FatEntry& found = entries[position];
      if (!Matches(found)) continue;
      Assign(entry.Name, ByteSpan{found.Name, found.NameLength});
      entry.Attributes = found.Attributes;
      entry.Stamp = PackedStamp(found.Date) << 16 | found.Time;
      entry.Size = found.Size;
      delivered = position;
      return true;
    }
    return false;
  }
  // An image's find record is complete.
  void Complete(uint32_t, DirEntry&, uint8_t) override {}

 private:
  bool Matches(const FatEntry& entry) const {
    return SearchTakesStored(mask_, attributeMask_, entry.Attributes, entry.Stored);
  }

  std::weak_ptr<Image> image_;
  ImageDirectoryRef directory_;
  uint8_t mask_[kMaskBytes];  // "?" matches any byte
  uint8_t attributeMask_;
};

// ---- Files --------------------------------------------------------------------

class ImageFile : public VolumeFile {
 public:
  ImageFile(const std::shared_ptr<Image>& image, ImageDirectoryRef directory, uint32_t index, bool forStamp)
      : image_(image), directory_(std::move(directory)), index_(index), forStamp_(forStamp) {
    if (!forStamp) FatOpenFile(image->Volume, directory_->Entries[index], cursor_);
  }

  int32_t Read(uint8_t* buffer, uint32_t count) override {
    std::shared_ptr<Image> image = image_.lock();
    if (!image || forStamp_) return -1;
    return FatReadFile(image->Volume, cursor_, buffer, count);
  }
  // Nothing is written into an image's files: Write and Truncate refuse.
  int64_t Seek(int64_t offset, uint8_t origin) override {
    std::shared_ptr<Image> image = image_.lock();
    if (!image || forStamp_) return -1;
    int64_t base = origin == kSeekFromEnd ? cursor_.Size : origin == kSeekFromCurrent ? cursor_.Position : 0;
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(cursor_.Size)) return -1;
    if (!FatSeekFile(image->Volume, cursor_, uint32_t(target))) return -1;
    return target;
  }
  // The stamp is written at once, not when the file is closed, so that a
  // stamp the image refuses (it is locked) is reported as not set.
  bool SetStamp(PackedStamp stamp) override {
    std::shared_ptr<Image> image = image_.lock();
    if (!image || !forStamp_) return false;
    FatEntry& entry = directory_->Entries[index_];
    EntryChange change = StampChange(entry, stamp);
    if (!change.NewTime && !change.NewDate) return true;
    return image->Writer->Write(image->Volume, entry, change);
  }

 private:
  std::weak_ptr<Image> image_;
  ImageDirectoryRef directory_;  // holds the entry
  uint32_t index_;
  bool forStamp_;  // opened for writing: it only takes a stamp
  FatFileCursor cursor_;
};

// ---- The volume's operations ------------------------------------------------------

std::unique_ptr<VolumeSearch> OpenImageSearch(ByteSpan pattern, uint8_t attributeMask) {
  std::string mask;
  DosLocation location;
  if (!ParseImagePattern(pattern, location, mask)) return nullptr;
  const std::shared_ptr<Image>& image = images[location.Drive];
  if (!image) return nullptr;
  ImageDirectoryRef directory = OpenImageDirectory(*image, location.Names, location.Names.size());
  if (!directory) return nullptr;
  return std::unique_ptr<VolumeSearch>(new ImageSearch(image, directory, mask, attributeMask));
}

// A file opens for reading; for writing it opens only to take a new stamp
// (the content is never written), and only while a walk of an image is
// under way, so a batch file cannot be opened there.
std::unique_ptr<VolumeFile> OpenImagePath(ByteSpan path, uint8_t mode, DosLocation& location) {
  if (!ParseImagePath(path, location) || location.IsDevice) return nullptr;
  ImageDirectoryRef directory;
  int32_t index;
  if (!LocateImageEntry(location, directory, index)) return nullptr;
  FatEntry& entry = directory->Entries[size_t(index)];
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return nullptr;
  // A handle for writing only takes a stamp, which a read-only file takes
  // as well (the content is never written).
  bool forStamp = (mode & kOpenModeBits) != kOpenRead;
  const std::shared_ptr<Image>& image = images[location.Drive];
  if (forStamp && (openSearches == 0 || !image->Writer->OpenForWriting())) return nullptr;
  return std::unique_ptr<VolumeFile>(new ImageFile(image, directory, uint32_t(index), forStamp));
}

// Nothing is created on an image.
std::unique_ptr<VolumeFile> CreateImageFile(const DosLocation&) { return nullptr; }

bool GetImageAttributes(ByteSpan path, uint8_t& attributes) {
  DosLocation location;
  ImageDirectoryRef directory;
  int32_t index;
  if (!ParseImagePath(path, location) || location.IsDevice || !LocateImageEntry(location, directory, index))
    return false;
  attributes = directory->Entries[size_t(index)].Attributes;
  return true;
}

bool SetImageAttributes(ByteSpan path, uint8_t attributes) {
  DosLocation location;
  ImageDirectoryRef directory;
  int32_t index;
  if (!ParseImagePath(path, location) || location.IsDevice || !LocateImageEntry(location, directory, index))
    return false;
  FatEntry& entry = directory->Entries[size_t(index)];
  if ((entry.Attributes ^ attributes) & (kAttrVolumeLabel | kAttrDirectory)) return false;
  EntryChange change = AttributeChange(entry, attributes);
  if (change.Bits == 0) return true;
  Image& image = *images[location.Drive];
  return image.Writer->Write(image.Volume, entry, change);
}

bool ImageDirectoryExists(const DosLocation& location) {
  Image* image = images[location.Drive].get();
  return image && OpenImageDirectory(*image, location.Names, location.Names.size()) != nullptr;
}

bool ImageAllocationInfo(int drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  Image* image = images[drive].get();
  if (!image) return false;
  sectorsPerCluster = uint8_t(image->Volume.SectorsPerCluster);
  bytesPerSector = uint16_t(image->Volume.BytesPerSector);
  return true;
}

// No search reads ahead on an image.
int8_t ImageKnownContent(ByteSpan) { return -1; }

}  // namespace

const Volume kImageVolume = {
    OpenImageSearch,    OpenImagePath,        CreateImageFile,     GetImageAttributes,
    SetImageAttributes, ImageDirectoryExists, ImageAllocationInfo, RoomInDriveClusters, ImageKnownContent,
};

// ---- Drives -------------------------------------------------------------------

ImageDrive TakeImageDrive(int drive, const std::string& path, std::string& reason) {
  struct stat info;
  std::string file = path;
  uint32_t partition = kFatAnyPartition;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return ImageDrive::NotAnImage;
  } else if (!SplitPartition(path, file, partition)) {
    return ImageDrive::NotAnImage;
  } else if (partition < 1 || partition > kMostPartitionNumber) {
    reason = Formatted(HostTexts.PartitionNumberRange, unsigned(kMostPartitionNumber));
    return ImageDrive::Rejected;
  }
  std::unique_ptr<Image> image(new Image);
  image->Path = file;
  image->Descriptor = open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (image->Descriptor < 0) return ImageDrive::Unreadable;
  if (fstat(image->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(image->Descriptor);
    return ImageDrive::Unreadable;
  }
  std::unique_ptr<PartitionReader> table(new PartitionReader);
  FatOpenResult result =
      FatOpenDisk(image->Volume, *table, hostfs::ReadDescriptorAt, &image->Descriptor, uint64_t(info.st_size), partition);
  if (result != FatOpenResult::Ok) {
    close(image->Descriptor);
    reason = std::string(HostTexts.NoFatImage) + ReasonOf(result);
    return ImageDrive::Rejected;
  }
  image->Writer.reset(new ImageWriter(image->Descriptor, [file] {
    return OpenFreeing([&] { return open(file.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  }));
  const FatVolume& volume = image->Volume;
  if (FatCutShort(volume)) {
    uint64_t there = volume.ImageBytes > volume.VolumeStart ? volume.ImageBytes - volume.VolumeStart : 0;
    reason = Formatted(HostTexts.ImageCutShort, (unsigned long long)there,
                       (unsigned long long)(volume.VolumeEnd - volume.VolumeStart));
  }
  images[drive] = std::shared_ptr<Image>(std::move(image));
  return ImageDrive::Taken;
}

void CloseImageDrives() {
  for (auto& image : images) {
    if (!image) continue;
    image->Writer.reset();
    close(image->Descriptor);
    image.reset();
  }
}
