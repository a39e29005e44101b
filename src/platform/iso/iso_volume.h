// An ISO 9660 CD-ROM volume read from the bytes of a disc image.
//
// It provides what a DOS program sees of a CD through the CD-ROM
// extensions: the primary volume descriptor's tree with its plain ISO
// names in 8.3 form (the ";1" version and a trailing dot dropped, longer
// names as level 2 records them cut to 8 and 3 characters), entries in
// the order of their records on the disc, "." and ".." in subdirectories,
// the volume identifier as the label in the root, the recording date as
// the stamp, the hidden flag, every file read-only, sizes summed over the
// records of a multi-extent file, and the contents read through its
// extents. The 2048-byte block is the drive's cluster. Joliet and Rock
// Ridge names are not read (they are not what DOS shows), nor the path
// table: the tree is that of the directory records. Images of 2048-byte
// sectors and raw images of 2352-byte sectors (the data track of a
// .bin/.cue, mode 1 or mode 2 form 1) are read; IsoParseCue reads the cue
// sheet that names such an image.
//
// It reads only through the callback it is given and never writes; like
// the FAT reader beside it, it is freestanding and allocates nothing.
// Everything read is distrusted: every read is checked against the image,
// every record against its block and its directory, arithmetic on blocks
// is done in 64 bits, and a path is looked up at most kIsoMostDepth deep
// and never through a directory whose extent an ancestor has. A damaged
// or hostile image ends a listing or a file early but never loops, reads
// outside the image or runs longer than its bytes take to read. A caller
// that walks the whole tree keeps its own record of the directories it
// entered, as it does on FAT (a directory reached twice is walked once).
#ifndef LUPOR_PLATFORM_ISO_ISO_VOLUME_H
#define LUPOR_PLATFORM_ISO_ISO_VOLUME_H

#include <stddef.h>
#include <stdint.h>

// Reads `count` bytes at `offset` of the image; false when they could not
// all be read.
typedef bool (*IsoReadBytes)(void* context, uint64_t offset, uint8_t* buffer, uint32_t count);

// The logical block of ISO 9660 as CDs record it; also the drive's cluster.
constexpr uint32_t kIsoBlockBytes = 2048;
// A raw CD sector: sync, header (and mode 2 subheader), 2048 data bytes,
// error correction.
constexpr uint32_t kIsoRawSectorBytes = 2352;
// Entries a directory shows at most: as many as a FAT directory holds.
// A CD directory of more is no disc a DOS program reads, and the bound
// keeps a caller's table of a hostile directory small.
constexpr uint32_t kIsoMostDirectoryEntries = 65536;
// Levels of directories a path may name: a DOS path of 64 characters
// holds at most 32 names.
constexpr uint32_t kIsoMostDepth = 32;

enum class IsoOpenResult {
  Ok,
  Unreadable,         // the volume descriptors could not be read
  NoIsoVolume,        // no ISO 9660 volume descriptors, in cooked or in raw sectors
  ImplausibleValues,  // the primary descriptor's block size or root directory do not make a volume
  CutShort,           // the image ends before the volume descriptors or the root directory
};

struct IsoVolume {
  IsoReadBytes Read;
  void* Context;
  uint64_t ImageBytes;

  uint32_t SectorBytes;   // of the image: 2048, or 2352 for raw sectors
  uint32_t SectorHeader;  // bytes before a sector's data: 0, 16 (mode 1) or 24 (mode 2 form 1)
  uint64_t ImageBlocks;   // whole sectors in the image
  uint32_t VolumeBlocks;  // the volume space size: the drive's clusters
  uint32_t RootExtent;    // first block of the root directory
  uint32_t RootBytes;
  // The volume identifier's first 11 characters, blank-padded (all blank:
  // no label), and the volume's creation date as a DOS stamp.
  uint8_t Label[11];
  uint16_t LabelTime;
  uint16_t LabelDate;
};

// Opens the primary volume of an image of `imageBytes` bytes, of cooked
// 2048-byte sectors or of raw 2352-byte ones.
IsoOpenResult IsoOpenVolume(IsoVolume& volume, IsoReadBytes read, void* context, uint64_t imageBytes);

// One entry as DOS shows it.
struct IsoEntry {
  uint8_t Name[12];    // 8.3 form: base, and a dot and the extension when there is one
  uint8_t NameLength;
  uint8_t Stored[11];  // base and extension blank-padded, as a FAT entry holds them
  uint8_t Attributes;  // directory, hidden, read-only (files), volume label
  uint8_t UnitBlocks;  // interleaving: blocks of a file unit, 0 when not interleaved
  uint8_t GapBlocks;   // blocks between the units
  uint16_t Time;
  uint16_t Date;
  uint64_t Size;       // of a file, over all its extents; 0 for a directory and the label
  // Where the data lies: the first block after any extended attribute
  // record, and the bytes of the first extent (of a directory: all of it).
  uint32_t Extent;
  uint32_t ExtentBytes;
  uint32_t Extents;    // records that make the file
  // Where its records are: the directory's first block and bytes, and the
  // first record's offset in that directory.
  uint32_t DirectoryExtent;
  uint32_t DirectoryBytes;
  uint32_t RecordOffset;
};

// The position of a listing in a directory.
struct IsoDirectoryCursor {
  uint32_t Extent;
  uint32_t Bytes;
  bool Root;       // the root shows the label and no "." or ".."
  bool LabelDue;
  bool Ended;
  uint32_t Shown;   // entries given so far, the label and dots included
  uint32_t Offset;  // of the next record in the directory
  uint8_t Block[kIsoBlockBytes];
  uint32_t BlockIndex;  // the directory's block held in Block
  uint32_t BlockBytes;  // 0: none held
};

// Starts a listing of the root.
void IsoOpenRoot(IsoVolume& volume, IsoDirectoryCursor& cursor);
// Starts a listing of a directory entry ("." and ".." included); a
// directory whose extent is the root's lists as the root.
void IsoOpenDirectory(IsoVolume& volume, const IsoEntry& directory, IsoDirectoryCursor& cursor);
// The next entry, in the order of the records: the label first in the
// root, then one entry for each file (its multi-extent records taken
// together) and directory. Associated files and records whose name has
// no base are passed over. A damaged record, an unreadable block, the
// end of the directory or kIsoMostDirectoryEntries entries end the
// listing. False at the end.
bool IsoNextEntry(IsoVolume& volume, IsoDirectoryCursor& cursor, IsoEntry& entry);

enum class IsoFindResult {
  Found,
  Missing,        // a name is not there (or is "." or "..": the caller resolves those)
  NotADirectory,  // a name before the last one is a file
  Loop,           // a directory on the way has the extent of one above it
  TooDeep,        // more than kIsoMostDepth names
};

// Looks up a path of DOS names below the root, separated by backslashes
// ("DIR\\SUB\\FILE.TXT"; a leading backslash is allowed, an empty path is
// the root), comparing names without regard to ASCII case. On Found,
// `entry` is the last name's entry, or for the root an entry with an empty
// name that IsoOpenDirectory lists as the root.
IsoFindResult IsoFindPath(IsoVolume& volume, const uint8_t* path, uint32_t length, IsoEntry& entry);

// A file being read.
struct IsoFileCursor {
  uint64_t Size;
  uint64_t Position;
  // The file's first extent and where its records are.
  uint32_t FirstExtent;
  uint32_t FirstBytes;
  uint8_t FirstUnit;
  uint8_t FirstGap;
  uint32_t Extents;
  uint32_t DirectoryExtent;
  uint32_t DirectoryBytes;
  uint32_t FirstRecord;
  // The extent that holds the position (or the last one).
  uint32_t Index;
  uint32_t Record;        // offset of its record in the directory
  uint32_t RecordBytes;
  uint64_t ExtentOffset;  // the file's position of its first byte
  uint32_t Extent;
  uint32_t ExtentBytes;
  uint8_t Unit;
  uint8_t Gap;
};

// Starts reading a file from its entry.
void IsoOpenFile(IsoVolume& volume, const IsoEntry& entry, IsoFileCursor& file);
// Reads up to `count` bytes (at most 2^31 - 1) at the file's position.
// Returns the number read (0 at the end of the file), or -1 when a block
// lies outside the image or a record of the file cannot be read.
int32_t IsoReadFile(IsoVolume& volume, IsoFileCursor& file, uint8_t* buffer, uint32_t count);
// Moves the position; false when it lies beyond the size.
bool IsoSeekFile(IsoVolume& volume, IsoFileCursor& file, uint64_t position);

// The data track that a cue sheet names.
struct IsoCue {
  uint32_t FileOffset;  // the image file's name: its place in the sheet's text
  uint32_t FileLength;
  uint32_t SectorBytes;  // 2048 or 2352
};
// Reads a cue sheet: the first track must be a data track (MODE1/2048,
// MODE1/2352 or MODE2/2352) of the first FILE, which must be BINARY.
// False when the sheet names no such track.
bool IsoParseCue(const uint8_t* text, uint32_t length, IsoCue& cue);

#endif
