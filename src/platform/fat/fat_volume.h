// A FAT12, FAT16 and FAT32 volume read from the bytes of a disk image.
//
// It provides what a DOS drive shows of a volume: the boot sector's
// geometry and cluster size, the entries of a directory in the order on
// disk (the 8.3 names as stored, the volume label, attributes, stamps,
// sizes), and the contents of a file through its cluster chain. It reads
// only through the callback it is given and never writes: a change of an
// entry is made by the caller, who writes the 32 bytes that
// FatPatchEntry prepared at the offset the entry came from. It knows
// nothing of files, descriptors or the host; like the finder's core it
// is freestanding and allocates nothing.
//
// Everything read is distrusted. Every offset is checked against the
// image before it is read, every cluster number against the volume, and
// every chain is followed at most as far as it holds distinct clusters,
// so a damaged or hostile image ends a directory or a file early but never
// loops or reads outside the image.
#ifndef LUPOR_PLATFORM_FAT_FAT_VOLUME_H
#define LUPOR_PLATFORM_FAT_FAT_VOLUME_H

#include <stddef.h>
#include <stdint.h>

// Reads `count` bytes at `offset` of the image; false when they could not
// all be read.
typedef bool (*FatReadBytes)(void* context, uint64_t offset, uint8_t* buffer, uint32_t count);

// The largest sector: FAT knows 512, 1024, 2048 and 4096 bytes.
constexpr uint32_t kFatMaxSectorBytes = 4096;
// A directory holds at most 65,536 entries of 32 bytes.
constexpr uint32_t kFatMaxDirectoryEntries = 65536;
constexpr uint32_t kFatEntryBytes = 32;
// The fields of a 32-byte directory entry, by their offset in it; numbers
// are little-endian.
constexpr uint32_t kFatEntryName = 0;          // 8 bytes of base, 3 of extension, blank-padded
constexpr uint32_t kFatStoredNameBytes = 11;
constexpr uint32_t kFatEntryAttributes = 11;   // one byte
constexpr uint32_t kFatEntryClusterHigh = 20;  // word: high 16 bits of the first cluster (FAT32)
constexpr uint32_t kFatEntryTime = 22;         // word, then the date word: the stamp
constexpr uint32_t kFatEntryDate = 24;         // word
constexpr uint32_t kFatEntryClusterLow = 26;   // word: low 16 bits of the first cluster
constexpr uint32_t kFatEntrySize = 28;         // long: the file's size in bytes
enum class FatOpenResult {
  Ok,
  Unreadable,        // the boot sector or the partition table could not be read
  NoFatVolume,       // neither a FAT boot sector nor a partition table with a FAT partition
  NoSuchPartition,   // the partition asked for is empty or beyond the table
  PartitionNotFat,   // the partition asked for holds no FAT volume
  PartitionExtended, // the partition asked for is an extended one: it holds logical drives
  TableDamaged,      // the disk's GPT headers (or their entry arrays) are both damaged
  ImplausibleValues, // the boot sector's values do not make a volume
  CutShort,          // the image ends before the boot sector or the volume's tables do
};

struct FatVolume {
  FatReadBytes Read;
  void* Context;
  uint64_t ImageBytes;

  uint8_t Bits;  // 12, 16 or 32
  uint64_t VolumeStart;  // byte offset of the boot sector in the image
  uint32_t BytesPerSector;
  uint32_t SectorsPerCluster;
  uint32_t ClusterBytes;
  uint64_t FatStart;  // byte offset of the first FAT
  uint64_t FatBytes;  // of one FAT
  uint32_t HighestCluster;  // clusters 2 to HighestCluster hold data
  uint64_t RootStart;       // FAT12/16: byte offset of the fixed root directory
  uint32_t RootEntries;     // FAT12/16: its entries
  uint32_t RootCluster;     // FAT32: first cluster of the root; 0 otherwise
  uint64_t DataStart;       // byte offset of cluster 2
  uint64_t VolumeEnd;       // byte offset just behind the volume's last sector

  // The FAT block read last.
  uint8_t FatBlock[kFatMaxSectorBytes];
  uint64_t FatBlockOffset;
  uint32_t FatBlockBytes;  // 0: none held
};

// Opens the volume whose boot sector lies at byte `start` of an image of
// `imageBytes` bytes (0: a bare volume). A disk's partitions are chosen
// by FatOpenDisk (partitions.h). Returns NoFatVolume when the sector there
// is no FAT boot sector at all.
FatOpenResult FatOpenVolumeAt(FatVolume& volume, FatReadBytes read, void* context, uint64_t imageBytes,
                              uint64_t start);

// One directory entry as DOS shows it.
struct FatEntry {
  uint8_t Name[12];     // 8.3 form: base, and a dot and the extension when there is one
  uint8_t NameLength;
  uint8_t Stored[11];   // base and extension blank-padded, as stored (0x05 read as 0xE5)
  uint8_t Attributes;
  uint16_t Time;
  uint16_t Date;
  uint32_t FirstCluster;
  uint32_t Size;
  uint64_t Offset;  // of its 32 bytes in the image
};

// Asked before a listing reads from a cluster of its directory's chain,
// the first one included (never for a FAT12 or FAT16 root, which has no
// chain); false ends the listing there, as the end of the chain would.
typedef bool (*FatEnterCluster)(void* context, uint32_t cluster);

// The position of a listing in a directory.
struct FatDirectoryCursor {
  uint32_t FirstCluster;  // 0: the root
  bool FixedRoot;         // FAT12/16 root: a region of its own, not a chain
  uint32_t Cluster;       // the cluster being read
  uint32_t ClustersLeft;  // of the chain, this one included
  uint32_t Index;         // entries taken from the directory so far
  uint32_t IndexInCluster;
  bool Ended;
  uint8_t Block[kFatMaxSectorBytes];
  uint64_t BlockOffset;
  uint32_t BlockBytes;
  FatEnterCluster Enter;  // null: every cluster of the chain is read
  void* EnterContext;
  bool Entered;           // Enter has allowed the cluster being read
};

// Starts a listing of the directory whose first cluster is given; 0 (or,
// on FAT32, the root's own cluster) is the root. The cursor asks no one
// before it enters a cluster until the caller sets Enter.
void FatOpenDirectory(FatVolume& volume, uint32_t firstCluster, FatDirectoryCursor& cursor);
// The next entry that DOS shows, in the order on disk: long-name parts and
// deleted entries are passed over, and the end mark, an unreadable sector
// or the end of the chain ends the listing. False at the end.
bool FatNextEntry(FatVolume& volume, FatDirectoryCursor& cursor, FatEntry& entry);

// Whether the image ends before the volume does: some clusters cannot be read.
inline bool FatCutShort(const FatVolume& volume) { return volume.VolumeEnd > volume.ImageBytes; }
// Whether what an entry holds lies in the image: every cluster of a file's
// chain as far as its size needs, a subdirectory's first cluster. A chain
// that ends early or leaves the volume is not judged here (its clusters
// are as far as it goes).
bool FatEntryInImage(FatVolume& volume, const FatEntry& entry);

// Whether an entry's first cluster names the root (FAT32 roots have one).
bool FatIsRootCluster(const FatVolume& volume, uint32_t cluster);

// The number of distinct clusters of the chain from `first`, counted at
// most to `limit`: it ends at the end mark, at a cluster outside the
// volume, at a free or bad cluster, or where it comes back to a cluster it
// passed. 0 when `first` is not a data cluster.
uint32_t FatChainLength(FatVolume& volume, uint32_t first, uint32_t limit);

// A file being read.
struct FatFileCursor {
  uint32_t FirstCluster;
  uint32_t Size;
  uint32_t Readable;  // bytes that the chain holds, at most Size
  uint32_t Position;
  uint32_t Cluster;   // the cluster holding Position
  uint32_t ClusterIndex;  // its place in the chain
};

// Starts reading a file from its entry.
void FatOpenFile(FatVolume& volume, const FatEntry& entry, FatFileCursor& file);
// Reads up to `count` bytes at the file's position. Returns the number read
// (0 at the end of the file), or -1 when the chain ends before the size
// the entry gives, or a cluster cannot be read.
int32_t FatReadFile(FatVolume& volume, FatFileCursor& file, uint8_t* buffer, uint32_t count);
// Moves the position; false when it lies beyond the size.
bool FatSeekFile(FatVolume& volume, FatFileCursor& file, uint32_t position);

// The 32 bytes of an entry as read at its offset, with new attributes and
// stamp: only the attribute byte and the write time and date change; the
// volume label and directory bits are kept as they were.
void FatPatchEntry(uint8_t (&raw)[kFatEntryBytes], uint8_t attributes, uint16_t time, uint16_t date);
// Whether 32 bytes read again at an entry's offset still are that entry
// (same name, same first cluster), so a change goes to what was listed.
bool FatSameEntry(const uint8_t (&raw)[kFatEntryBytes], const FatVolume& volume, const FatEntry& entry);

#endif
