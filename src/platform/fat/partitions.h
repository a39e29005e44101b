// The partition table of a disk image, and the choice of the FAT volume
// a drive takes from it.
//
// Two kinds of table are read. An MBR gives its four primary partitions
// and, for each extended partition among them (types 05h, 0Fh, 85h), the
// logical drives of its chain of extended boot records. A GPT, found
// through the protective MBR (an entry of type EEh) with blocks of 512 or
// 4096 bytes, gives the entries of its array; its header and the array
// must match their CRC32 checksums, and when the primary header or its
// array does not, the backup header in the disk's last block is read. The
// protective MBR's own entries are then not partitions of the disk.
//
// Partitions are numbered as Linux numbers them: MBR primaries 1 to 4 by
// their slot, logical drives from 5 on in the order of their chains (each
// data entry of an extended boot record takes the next number), GPT
// partitions by the place of their entry in the array, from 1. Numbers
// stop at kMostPartitionNumber.
//
// Everything read is distrusted, as in the volume reader: every offset is
// checked against the image before it is read, a chain of logical drives
// ends where it comes back to a record it passed, overlaps what it already
// gave, or leaves its extended partition or the image, and a GPT entry
// array is read only up to kMostGptArrayBytes. Like the volume reader it
// reads only through the callback it is given and allocates nothing.
#ifndef LUPOR_PLATFORM_FAT_PARTITIONS_H
#define LUPOR_PLATFORM_FAT_PARTITIONS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/fat/fat_volume.h"

// A partition number that asks for no particular partition: the image's
// first sector is the boot sector, or else the first partition whose type
// says FAT and that holds a FAT volume is taken.
constexpr uint32_t kFatAnyPartition = 0;
// Primary partitions of an MBR; logical drives are numbered after them.
constexpr uint32_t kFatPrimaryPartitions = 4;
// The highest number Linux gives a partition of a disk (it keeps 256
// minor numbers a disk, the disk itself the first).
constexpr uint32_t kMostPartitionNumber = 255;
// The largest GPT entry array read: 32,768 entries of 128 bytes (tools
// write 128 entries; a larger claim is taken for damage).
constexpr uint32_t kMostGptArrayBytes = 4u << 20;
// The blocks a partition table counts in: an MBR always counts in 512
// bytes, a GPT in the disk's blocks.
constexpr uint32_t kMbrSectorBytes = 512;
constexpr uint32_t kGptLargeBlockBytes = 4096;

enum class PartitionTable : uint8_t {
  None,        // the first sector holds no partition table
  Mbr,
  Gpt,
  GptDamaged,  // a GPT disk whose headers (or their arrays) are both damaged
};

enum class PartitionKind : uint8_t {
  Fat,       // MBR: a type that says FAT; GPT: basic data or EFI system
  Extended,  // an MBR extended partition: it holds logical drives
  Other,
};

struct DiskPartition {
  uint32_t Number;
  PartitionKind Kind;
  uint8_t Type;    // the MBR type byte; 0 on a GPT
  uint64_t Start;  // byte offset in the image
  uint64_t Bytes;
};

// A byte range taken by an extended boot record or a logical drive.
struct PartitionRange {
  uint64_t Start;
  uint64_t End;
};

// Extended boot records and logical drives of all chains together; a
// chain that would need more ends there.
constexpr uint32_t kMostChainRanges = 2 * (kMostPartitionNumber - kFatPrimaryPartitions) + 2;

// The partitions of a disk, read one at a time in the order of their
// numbers. The caller owns it (it is large: keep it off small stacks).
struct PartitionReader {
  FatReadBytes Read;
  void* Context;
  uint64_t ImageBytes;
  PartitionTable Table;
  bool FromBackup;  // GPT: the backup header is the one read
  uint8_t Mbr[kMbrSectorBytes];

  // MBR: the next primary slot (0 to 4), then the extended partition whose
  // chain is followed and the record of it being read.
  uint32_t Slot;
  uint32_t ExtendedSlot;   // the next primary slot to look for an extended partition in
  uint64_t ExtendedStart;  // in sectors, of the chain being followed; 0: none
  uint64_t ExtendedSectors;
  uint64_t RecordSector;   // of the extended boot record held in Record
  uint64_t RecordSectors;  // of the part of the chain that record describes
  uint32_t RecordEntry;    // the next entry of the record (0 to 4)
  uint32_t NextLogical;    // the number of the next logical drive
  uint8_t Record[kMbrSectorBytes];
  PartitionRange Taken[kMostChainRanges];
  uint32_t TakenCount;

  // GPT: the header's array and the next entry to read.
  uint32_t BlockBytes;
  uint64_t EntriesStart;  // byte offset of the array
  uint32_t EntryCount;    // entries read: at most kMostPartitionNumber
  uint32_t EntryBytes;
  uint32_t Entry;
  uint64_t LastBlock;  // the last a partition may hold: the image's or the header's last usable
  uint8_t Buffer[kGptLargeBlockBytes];
};

// Reads the partition table of an image of `imageBytes` bytes. Returns
// false when its first sector cannot be read (or the image is shorter);
// otherwise `reader.Table` says what was found.
bool OpenPartitions(PartitionReader& reader, FatReadBytes read, void* context, uint64_t imageBytes);
// The next partition in the order of the numbers; false after the last.
// Empty entries and unused GPT entries are passed over; an extended
// partition comes as a partition of its own (kind Extended) among the
// primaries, its logical drives after all primaries.
bool NextPartition(PartitionReader& reader, DiskPartition& partition);

// Opens the FAT volume a drive takes from an image: with kFatAnyPartition
// the bare volume of the first sector, or else the first partition whose
// type says FAT and that holds a FAT volume (primaries first, then logical
// drives; on a GPT in the order of the array); with a number, that
// partition whatever its type says. Results beyond those of
// FatOpenVolumeAt: NoSuchPartition (no table, or no partition of that
// number), PartitionNotFat, PartitionExtended, TableDamaged. Without a
// number, a disk none of whose FAT partitions holds a volume gives the
// failure of the first of them that is not NoFatVolume, or NoFatVolume.
// `reader` is the caller's storage.
FatOpenResult FatOpenDisk(FatVolume& volume, PartitionReader& reader, FatReadBytes read, void* context,
                          uint64_t imageBytes, uint32_t number);

// The CRC32 of `count` bytes (IEEE 802.3, as GPT checksums are), continued
// from the CRC of the bytes before them (0 for none).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint32_t count);

#endif
