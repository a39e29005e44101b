#include "platform/fat/partitions.h"

namespace {

constexpr uint32_t kSignatureOffset = 510;
constexpr uint32_t kTableOffset = 446;
constexpr uint32_t kTableEntryBytes = 16;
// The fields of an MBR table entry by their offset in it (little-endian).
constexpr uint32_t kEntryStatus = 0;   // byte: 80h active, 00h not
constexpr uint32_t kEntryType = 4;     // byte
constexpr uint32_t kEntryFirst = 8;    // long: first sector
constexpr uint32_t kEntrySectors = 12; // long
constexpr uint8_t kActiveEntry = 0x80;
constexpr uint8_t kProtectiveType = 0xEE;
constexpr uint32_t kFirstLogicalNumber = kFatPrimaryPartitions + 1;
// Entries 3 and 4 of an extended boot record often hold garbage.
constexpr uint32_t kTrustedRecordEntries = 2;

constexpr uint32_t kGptHeaderMinBytes = 92;
// The fields of a GPT header by their offset (little-endian).
constexpr uint32_t kGptHeaderSize = 12;        // long
constexpr uint32_t kGptHeaderCrcOffset = 16;   // long, computed with itself zero
constexpr uint32_t kGptCrcBytes = 4;
constexpr uint32_t kGptHeaderBlock = 24;       // quad: the block the header is in
constexpr uint32_t kGptFirstUsable = 40;       // quad
constexpr uint32_t kGptLastUsable = 48;        // quad
constexpr uint32_t kGptEntriesBlock = 72;      // quad: where the entry array starts
constexpr uint32_t kGptEntryCount = 80;        // long
constexpr uint32_t kGptEntrySize = 84;         // long
constexpr uint32_t kGptArrayCrc = 88;          // long
// The fields of a GPT entry: the type GUID at 0, then these quads.
constexpr uint32_t kGptEntryFirstBlock = 32;
constexpr uint32_t kGptEntryLastBlock = 40;
constexpr uint32_t kGptEntryMinBytes = 128;
constexpr uint32_t kGuidBytes = 16;
constexpr uint8_t kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
// The type GUIDs as stored (their first three fields little-endian).
// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, basic data:
constexpr uint8_t kBasicDataType[kGuidBytes] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B, EFI system:
constexpr uint8_t kEfiSystemType[kGuidBytes] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

struct Crc32Table {
  uint32_t Value[256];
  constexpr Crc32Table() : Value() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      Value[i] = c;
    }
  }
};
constexpr Crc32Table kCrc32Table;

uint32_t Long(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Quad(const uint8_t* p) { return uint64_t(Long(p)) | uint64_t(Long(p + 4)) << 32; }

bool Same(const uint8_t* a, const uint8_t* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Reads bytes that must lie wholly inside the image.
bool ReadInside(const PartitionReader& r, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (offset > r.ImageBytes || count > r.ImageBytes - offset) return false;
  return r.Read(r.Context, offset, buffer, count);
}

bool IsFatType(uint8_t type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
    case 0xEF:
      return true;
    default:
      return false;
  }
}

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

PartitionKind KindOf(uint8_t type) {
  return IsExtendedType(type) ? PartitionKind::Extended : IsFatType(type) ? PartitionKind::Fat : PartitionKind::Other;
}

struct TableEntry {
  uint8_t Status;
  uint8_t Type;
  uint32_t First;  // in sectors, from the start of what the table describes
  uint32_t Sectors;
};

TableEntry EntryOf(const uint8_t* sector, uint32_t index) {
  const uint8_t* p = sector + kTableOffset + index * kTableEntryBytes;
  return TableEntry{p[kEntryStatus], p[kEntryType], Long(p + kEntryFirst), Long(p + kEntrySectors)};
}

bool IsEmpty(const TableEntry& e) { return e.Type == 0 || e.First == 0 || e.Sectors == 0; }

// Whether a sector holds a partition table: the signature, and a status
// byte of 0 or 80h in every entry (which the code of a boot sector that
// merely ends in the signature seldom passes for).
bool HoldsTable(const uint8_t* sector) {
  if (sector[kSignatureOffset] != 0x55 || sector[kSignatureOffset + 1] != 0xAA) return false;
  for (uint32_t i = 0; i < kFatPrimaryPartitions; ++i) {
    uint8_t status = EntryOf(sector, i).Status;
    if (status != 0 && status != kActiveEntry) return false;
  }
  return true;
}

// ---- Logical drives -----------------------------------------------------------

// Adds a range of the chains; false when it overlaps one already taken or
// there is no room for it.
bool Take(PartitionReader& r, uint64_t start, uint64_t end) {
  if (r.TakenCount == kMostChainRanges) return false;
  for (uint32_t i = 0; i < r.TakenCount; ++i)
    if (start < r.Taken[i].End && r.Taken[i].Start < end) return false;
  r.Taken[r.TakenCount++] = PartitionRange{start, end};
  return true;
}

// Reads the extended boot record at `sector`, which describes `sectors`
// of the chain; false where the chain ends: outside its extended
// partition or the image, at a record passed before or inside a logical
// drive, or at a sector without the signature.
bool LoadRecord(PartitionReader& r, uint64_t sector, uint64_t sectors) {
  if (sector < r.ExtendedStart || sector - r.ExtendedStart >= r.ExtendedSectors) return false;
  uint64_t offset = sector * kMbrSectorBytes;
  if (!Take(r, offset, offset + kMbrSectorBytes)) return false;
  if (!ReadInside(r, offset, r.Record, kMbrSectorBytes)) return false;
  if (r.Record[kSignatureOffset] != 0x55 || r.Record[kSignatureOffset + 1] != 0xAA) return false;
  r.RecordSector = sector;
  r.RecordSectors = sectors;
  r.RecordEntry = 0;
  return true;
}

// Starts the chain of the next extended primary partition; false when
// there is none left.
bool StartNextChain(PartitionReader& r) {
  while (r.ExtendedSlot < kFatPrimaryPartitions) {
    TableEntry e = EntryOf(r.Mbr, r.ExtendedSlot++);
    if (IsEmpty(e) || !IsExtendedType(e.Type)) continue;
    r.ExtendedStart = e.First;
    r.ExtendedSectors = e.Sectors;
    if (LoadRecord(r, e.First, e.Sectors)) return true;
  }
  r.ExtendedStart = 0;
  return false;
}

// The next logical drive of the chain being followed; false at its end.
bool NextLogical(PartitionReader& r, DiskPartition& p) {
  for (;;) {
    // 1. The data entries of the record: each takes the next number.
    while (r.RecordEntry < kFatPrimaryPartitions) {
      uint32_t index = r.RecordEntry++;
      TableEntry e = EntryOf(r.Record, index);
      if (IsEmpty(e) || IsExtendedType(e.Type)) continue;
      uint64_t first = r.RecordSector + e.First;
      if (index >= kTrustedRecordEntries &&
          (uint64_t(e.First) + e.Sectors > r.RecordSectors ||
           first + e.Sectors > r.ExtendedStart + r.ExtendedSectors))
        continue;
      if (r.NextLogical > kMostPartitionNumber) return false;
      uint64_t start = first * kMbrSectorBytes, end = (first + e.Sectors) * kMbrSectorBytes;
      if (!Take(r, start, end)) return false;
      p = DiskPartition{r.NextLogical++, KindOf(e.Type), e.Type, start, end - start};
      return true;
    }
    // 2. The link to the next record: its first extended entry, counted
    // from the start of the extended partition.
    uint32_t link = 0;
    while (link < kFatPrimaryPartitions && !(EntryOf(r.Record, link).Sectors != 0 &&
                                             IsExtendedType(EntryOf(r.Record, link).Type)))
      ++link;
    if (link == kFatPrimaryPartitions) return false;
    TableEntry e = EntryOf(r.Record, link);
    if (!LoadRecord(r, r.ExtendedStart + e.First, e.Sectors)) return false;
  }
}

bool NextMbrPartition(PartitionReader& r, DiskPartition& p) {
  while (r.Slot < kFatPrimaryPartitions) {
    TableEntry e = EntryOf(r.Mbr, r.Slot++);
    if (IsEmpty(e)) continue;
    p = DiskPartition{r.Slot, KindOf(e.Type), e.Type, uint64_t(e.First) * kMbrSectorBytes,
                      uint64_t(e.Sectors) * kMbrSectorBytes};
    return true;
  }
  for (;;) {
    if (r.ExtendedStart == 0 && !StartNextChain(r)) return false;
    if (NextLogical(r, p)) return true;
    r.ExtendedStart = 0;
  }
}

// ---- GPT -------------------------------------------------------------------------

// Whether the header in block `block` (of `blockBytes`) is whole: its
// signature, its own checksum, its place, usable blocks, and an entry array
// on the disk whose checksum matches. Takes its array. The usable blocks
// may reach beyond the end of the image: an image cut short keeps its
// primary header, and its partitions are read as far as the image goes.
bool TakeGptHeader(PartitionReader& r, uint64_t block, uint32_t blockBytes) {
  uint64_t blocks = r.ImageBytes / blockBytes;
  if (blocks < 3 || block >= blocks) return false;
  uint8_t* h = r.Buffer;
  if (!ReadInside(r, block * blockBytes, h, blockBytes) || !Same(h, kGptSignature, sizeof kGptSignature))
    return false;
  uint32_t headerBytes = Long(h + kGptHeaderSize);
  if (headerBytes < kGptHeaderMinBytes || headerBytes > blockBytes) return false;
  uint32_t headerCrc = Long(h + kGptHeaderCrcOffset);
  for (uint32_t i = 0; i < kGptCrcBytes; ++i) h[kGptHeaderCrcOffset + i] = 0;
  if (Crc32(0, h, headerBytes) != headerCrc) return false;
  uint64_t lastBlock = blocks - 1;
  uint64_t firstUsable = Quad(h + kGptFirstUsable), lastUsable = Quad(h + kGptLastUsable);
  uint64_t entriesBlock = Quad(h + kGptEntriesBlock);
  uint32_t count = Long(h + kGptEntryCount), entryBytes = Long(h + kGptEntrySize), arrayCrc = Long(h + kGptArrayCrc);
  if (Quad(h + kGptHeaderBlock) != block || firstUsable > lastUsable || lastUsable >= UINT64_MAX / blockBytes)
    return false;
  if (entryBytes < kGptEntryMinBytes || entryBytes % kGptEntryMinBytes != 0 ||
      !IsPowerOfTwo(entryBytes / kGptEntryMinBytes))
    return false;
  uint64_t arrayBytes = uint64_t(count) * entryBytes;
  if (arrayBytes > kMostGptArrayBytes || entriesBlock == 0 || entriesBlock > lastBlock ||
      arrayBytes > r.ImageBytes - entriesBlock * blockBytes)
    return false;
  // The header is done with: the buffer now takes the array in pieces.
  uint64_t entriesStart = entriesBlock * blockBytes;
  uint32_t crc = 0;
  for (uint64_t done = 0; done < arrayBytes;) {
    uint32_t piece = arrayBytes - done < sizeof r.Buffer ? uint32_t(arrayBytes - done) : uint32_t(sizeof r.Buffer);
    if (!ReadInside(r, entriesStart + done, r.Buffer, piece)) return false;
    crc = Crc32(crc, r.Buffer, piece);
    done += piece;
  }
  if (crc != arrayCrc) return false;
  r.BlockBytes = blockBytes;
  r.LastBlock = lastUsable > lastBlock ? lastUsable : lastBlock;
  r.EntriesStart = entriesStart;
  r.EntryBytes = entryBytes;
  r.EntryCount = count < kMostPartitionNumber ? count : kMostPartitionNumber;
  r.Entry = 0;
  return true;
}

// The primary header in block 1, else the backup in the last block; with
// blocks of 512 bytes, else of 4096.
void OpenGpt(PartitionReader& r) {
  const uint32_t sizes[] = {kMbrSectorBytes, kGptLargeBlockBytes};
  for (uint32_t blockBytes : sizes) {
    if (TakeGptHeader(r, 1, blockBytes)) {
      r.Table = PartitionTable::Gpt;
      return;
    }
    if (r.ImageBytes / blockBytes > 0 && TakeGptHeader(r, r.ImageBytes / blockBytes - 1, blockBytes)) {
      r.Table = PartitionTable::Gpt;
      r.FromBackup = true;
      return;
    }
  }
  r.Table = PartitionTable::GptDamaged;
}

bool NextGptPartition(PartitionReader& r, DiskPartition& p) {
  static constexpr uint8_t kUnused[kGuidBytes] = {};
  while (r.Entry < r.EntryCount) {
    uint32_t index = r.Entry++;
    uint8_t* e = r.Buffer;
    if (!ReadInside(r, r.EntriesStart + uint64_t(index) * r.EntryBytes, e, kGptEntryMinBytes)) return false;
    uint64_t first = Quad(e + kGptEntryFirstBlock), last = Quad(e + kGptEntryLastBlock);
    if (Same(e, kUnused, kGuidBytes) || first > last || last > r.LastBlock) continue;
    bool fat = Same(e, kBasicDataType, kGuidBytes) || Same(e, kEfiSystemType, kGuidBytes);
    p = DiskPartition{index + 1, fat ? PartitionKind::Fat : PartitionKind::Other, 0, first * r.BlockBytes,
                      (last - first + 1) * r.BlockBytes};
    return true;
  }
  return false;
}

bool HasProtectiveEntry(const uint8_t* mbr) {
  for (uint32_t i = 0; i < kFatPrimaryPartitions; ++i)
    if (EntryOf(mbr, i).Type == kProtectiveType) return true;
  return false;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint32_t count) {
  crc = ~crc;
  for (uint32_t i = 0; i < count; ++i) crc = kCrc32Table.Value[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool OpenPartitions(PartitionReader& r, FatReadBytes read, void* context, uint64_t imageBytes) {
  r.Read = read;
  r.Context = context;
  r.ImageBytes = imageBytes;
  r.Table = PartitionTable::None;
  r.FromBackup = false;
  r.Slot = 0;
  r.ExtendedSlot = 0;
  r.ExtendedStart = 0;
  r.NextLogical = kFirstLogicalNumber;
  r.TakenCount = 0;
  r.EntryCount = 0;
  r.Entry = 0;
  if (!ReadInside(r, 0, r.Mbr, kMbrSectorBytes)) return false;
  if (!HoldsTable(r.Mbr)) return true;
  if (HasProtectiveEntry(r.Mbr)) {
    OpenGpt(r);
  } else {
    r.Table = PartitionTable::Mbr;
  }
  return true;
}

bool NextPartition(PartitionReader& r, DiskPartition& p) {
  switch (r.Table) {
    case PartitionTable::Mbr: return NextMbrPartition(r, p);
    case PartitionTable::Gpt: return NextGptPartition(r, p);
    default: return false;
  }
}

FatOpenResult FatOpenDisk(FatVolume& v, PartitionReader& r, FatReadBytes read, void* context, uint64_t imageBytes,
                          uint32_t number) {
  FatOpenResult bare = FatOpenResult::NoFatVolume;
  if (number == kFatAnyPartition) {
    bare = FatOpenVolumeAt(v, read, context, imageBytes, 0);
    if (bare == FatOpenResult::Ok || bare == FatOpenResult::Unreadable) return bare;
  }
  if (!OpenPartitions(r, read, context, imageBytes))
    return imageBytes < kMbrSectorBytes ? FatOpenResult::CutShort : FatOpenResult::Unreadable;
  if (r.Table == PartitionTable::GptDamaged) return FatOpenResult::TableDamaged;
  DiskPartition p;
  if (number == kFatAnyPartition) {
    if (r.Table == PartitionTable::None) return bare;
    FatOpenResult failure = FatOpenResult::NoFatVolume;
    while (NextPartition(r, p)) {
      if (p.Kind != PartitionKind::Fat) continue;
      FatOpenResult result = FatOpenVolumeAt(v, read, context, imageBytes, p.Start);
      if (result == FatOpenResult::Ok) return result;
      if (failure == FatOpenResult::NoFatVolume) failure = result;
    }
    return failure != FatOpenResult::NoFatVolume ? failure : bare;
  }
  while (NextPartition(r, p) && p.Number <= number) {
    if (p.Number != number) continue;
    if (p.Kind == PartitionKind::Extended) return FatOpenResult::PartitionExtended;
    FatOpenResult result = FatOpenVolumeAt(v, read, context, imageBytes, p.Start);
    return result == FatOpenResult::NoFatVolume ? FatOpenResult::PartitionNotFat : result;
  }
  return FatOpenResult::NoSuchPartition;
}
