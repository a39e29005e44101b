// The partition reader on disks built in memory: the numbers of primary
// partitions and logical drives, chains that end where they turn hostile,
// and GPT headers whose checksums decide between the primary and the
// backup, with blocks of 512 and 4096 bytes.
#include "platform/fat/partitions.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

struct Disk {
  std::vector<uint8_t> Bytes;
};

bool ReadDisk(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Disk& disk = *static_cast<Disk*>(context);
  if (offset > disk.Bytes.size() || count > disk.Bytes.size() - offset) {
    ADD_FAILURE() << "read outside the disk at " << offset;
    return false;
  }
  memcpy(buffer, disk.Bytes.data() + offset, count);
  return true;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, uint32_t(v));
  Put32(b, at + 4, uint32_t(v >> 32));
}

// Writes entry `index` of the table in the sector at `sector`, and the
// sector's signature.
void PutEntry(Disk& disk, uint64_t sector, uint32_t index, uint8_t type, uint32_t first, uint32_t sectors) {
  size_t at = size_t(sector * 512 + 446 + index * 16);
  disk.Bytes[at + 4] = type;
  Put32(disk.Bytes, at + 8, first);
  Put32(disk.Bytes, at + 12, sectors);
  disk.Bytes[size_t(sector * 512 + 510)] = 0x55;
  disk.Bytes[size_t(sector * 512 + 511)] = 0xAA;
}

struct Seen {
  uint32_t Number;
  PartitionKind Kind;
  uint64_t Start;  // in sectors of 512 bytes
  bool operator==(const Seen& o) const { return Number == o.Number && Kind == o.Kind && Start == o.Start; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.Number << ", kind " << int(s.Kind) << ", sector " << s.Start << "}";
}

PartitionReader reader;

std::vector<Seen> ReadAll(Disk& disk) {
  std::vector<Seen> seen;
  if (!OpenPartitions(reader, ReadDisk, &disk, disk.Bytes.size())) return seen;
  DiskPartition p;
  while (NextPartition(reader, p)) seen.push_back(Seen{p.Number, p.Kind, p.Start / 512});
  return seen;
}

constexpr auto kFat = PartitionKind::Fat;
constexpr auto kExtended = PartitionKind::Extended;
constexpr auto kOther = PartitionKind::Other;

// A disk of 4096 sectors: primary 1 (FAT16) at 64, slot 2 empty, primary 3
// extended from 1024 to 4096, primary 4 (Linux) at 512.
Disk Primaries() {
  Disk disk{std::vector<uint8_t>(4096 * 512)};
  PutEntry(disk, 0, 0, 0x06, 64, 256);
  PutEntry(disk, 0, 2, 0x0F, 1024, 3072);
  PutEntry(disk, 0, 3, 0x83, 512, 256);
  return disk;
}

TEST(Partitions, NumbersPrimariesAndLogicalDrives) {
  // Records at 1024, 1536 (only a link), 2048; links count from 1024, data
  // entries from their own record. The last record holds two data entries
  // and, in entry 3, one that leaves the part of the chain the record
  // describes: such entries are often garbage and take no number.
  Disk disk = Primaries();
  PutEntry(disk, 1024, 0, 0x0C, 16, 100);
  PutEntry(disk, 1024, 1, 0x05, 512, 512);
  PutEntry(disk, 1536, 1, 0x05, 1024, 1024);
  PutEntry(disk, 2048, 0, 0x01, 16, 100);
  PutEntry(disk, 2048, 1, 0x83, 200, 100);
  PutEntry(disk, 2048, 2, 0x06, 900, 500);
  std::vector<Seen> want = {{1, kFat, 64},      {3, kExtended, 1024}, {4, kOther, 512},
                            {5, kFat, 1040},    {6, kFat, 2064},      {7, kOther, 2248}};
  EXPECT_EQ(ReadAll(disk), want);
  EXPECT_EQ(reader.Table, PartitionTable::Mbr);

  // A second extended partition in slot 2 (768 to 1024): its chain is
  // numbered first, as its slot comes first.
  PutEntry(disk, 0, 1, 0x85, 768, 256);
  PutEntry(disk, 768, 0, 0x0E, 8, 100);
  want = {{1, kFat, 64},   {2, kExtended, 768}, {3, kExtended, 1024}, {4, kOther, 512},
          {5, kFat, 776},  {6, kFat, 1040},     {7, kFat, 2064},      {8, kOther, 2248}};
  EXPECT_EQ(ReadAll(disk), want);
}

TEST(Partitions, ChainsEndWhereTheyTurnHostile) {
  // Records of the extended partition of Primaries() (1024 to 4096): their
  // data entries (from the record) and the sector their link names.
  struct Record {
    uint64_t Sector;
    std::vector<std::pair<uint32_t, uint32_t>> Data;  // first, sectors
    int64_t Link;                                     // -1: none
  };
  struct Case {
    const char* What;
    std::vector<Record> Records;
    uint32_t Drives;  // logical drives read, numbered from 5
  };
  const Case cases[] = {
      {"two records", {{1024, {{16, 100}}, 1536}, {1536, {{16, 100}}, -1}}, 2},
      {"back to the first", {{1024, {{16, 100}}, 1536}, {1536, {{16, 100}}, 1024}}, 2},
      {"to itself", {{1024, {{16, 100}}, 1536}, {1536, {{16, 100}}, 1536}}, 2},
      {"to itself without data", {{1024, {{16, 100}}, 1536}, {1536, {}, 1536}}, 1},
      {"a record inside the drive before it", {{1024, {{16, 100}}, 1064}, {1064, {{16, 100}}, -1}}, 1},
      {"two drives of a record overlap", {{1024, {{16, 100}, {50, 100}}, -1}}, 1},
      {"a record before the extended partition", {{1024, {{16, 100}}, 600}, {600, {{16, 100}}, -1}}, 1},
      {"a link behind the disk", {{1024, {{16, 100}}, 1024 + 0x7FFFFFFFll}}, 1},
      {"a record without the signature", {{1024, {{16, 100}}, 2000}}, 1},
  };
  for (const Case& c : cases) {
    Disk disk = Primaries();
    for (const Record& r : c.Records) {
      uint32_t index = 0;
      for (auto data : r.Data) PutEntry(disk, r.Sector, index++, 0x01, data.first, data.second);
      if (r.Link >= 0) PutEntry(disk, r.Sector, index, 0x05, uint32_t(r.Link - 1024), 512);
    }
    std::vector<Seen> seen = ReadAll(disk);
    ASSERT_GE(seen.size(), 3u) << c.What;
    EXPECT_EQ(seen.size() - 3, c.Drives) << c.What;
    for (size_t i = 3; i < seen.size(); ++i) EXPECT_EQ(seen[i].Number, 5 + i - 3) << c.What;
  }
}

TEST(Partitions, FirstSectorsThatHoldNoTable) {
  struct Case {
    const char* What;
    size_t Offset;
    uint8_t Value;
    PartitionTable Want;
  };
  const Case cases[] = {
      {"as made", 0, 0, PartitionTable::Mbr},
      {"no signature", 510, 0, PartitionTable::None},
      {"a status byte that is no status (boot code)", 446 + 16, 0x12, PartitionTable::None},
      {"an active entry", 446, 0x80, PartitionTable::Mbr},
      {"a protective entry without a GPT", 446 + 16 + 4, 0xEE, PartitionTable::GptDamaged},
  };
  for (const Case& c : cases) {
    Disk disk = Primaries();
    disk.Bytes[c.Offset] = c.Value;
    ReadAll(disk);
    EXPECT_EQ(reader.Table, c.Want) << c.What;
  }
  Disk tiny{std::vector<uint8_t>(511)};
  EXPECT_FALSE(OpenPartitions(reader, ReadDisk, &tiny, tiny.Bytes.size()));
}

TEST(Partitions, Crc32OfTheCheckString) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(0, check, sizeof check), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
}

// ---- GPT ------------------------------------------------------------------------

const uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
const uint8_t kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const uint8_t kLinux[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                            0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// A GPT disk of 256 blocks with 8 entries of 128 bytes: entry 1 EFI system
// at block 40, entry 2 unused, entry 3 Linux at 80, entry 4 basic data at
// 120. The primary array starts in block 2, the backup's ends in the block
// before the backup header.
struct Gpt {
  uint32_t Block;
  Disk Image;
  uint64_t Last() const { return Image.Bytes.size() / Block - 1; }

  explicit Gpt(uint32_t block) : Block(block), Image{std::vector<uint8_t>(256 * size_t(block))} {
    PutEntry(Image, 0, 0, 0xEE, 1, 255);
    WriteHeader(1, 2);
    WriteHeader(Last(), Last() - (8 * 128 + block - 1) / block);
  }
  void WriteArray(uint64_t at) {
    uint8_t* a = &Image.Bytes[size_t(at * Block)];
    memset(a, 0, 8 * 128);
    const uint8_t* types[] = {kEfiSystem, nullptr, kLinux, kBasicData};
    for (uint32_t i = 0; i < 4; ++i) {
      if (!types[i]) continue;
      memcpy(a + i * 128, types[i], 16);
      size_t entry = size_t(at * Block + i * 128);
      Put64(Image.Bytes, entry + 32, 40 + 40 * i);
      Put64(Image.Bytes, entry + 40, 40 + 40 * i + 19);
    }
  }
  void WriteHeader(uint64_t at, uint64_t array, uint32_t count = 8) {
    WriteArray(array);
    size_t h = size_t(at * Block);
    memcpy(&Image.Bytes[h], "EFI PART", 8);
    Put32(Image.Bytes, h + 8, 0x00010000);
    Put32(Image.Bytes, h + 12, 92);
    Put64(Image.Bytes, h + 24, at);
    Put64(Image.Bytes, h + 32, at == 1 ? Last() : 1);
    Put64(Image.Bytes, h + 40, 34);
    Put64(Image.Bytes, h + 48, Last() - 33);
    Put64(Image.Bytes, h + 72, array);
    Put32(Image.Bytes, h + 80, count);
    Put32(Image.Bytes, h + 84, 128);
    Put32(Image.Bytes, h + 88, Crc32(0, &Image.Bytes[size_t(array * Block)], 8 * 128));
    Seal(at);
  }
  void Seal(uint64_t at) {
    size_t h = size_t(at * Block);
    Put32(Image.Bytes, h + 16, 0);
    Put32(Image.Bytes, h + 16, Crc32(0, &Image.Bytes[h], 92));
  }
};

TEST(Partitions, GptEntriesFromThePrimaryOrTheBackup) {
  enum Damage { None, PrimaryHeader, PrimaryArray, BackupHeader, BothHeaders, HugeArray, WrongPlace, ShortHeader };
  struct Case {
    const char* What;
    Damage Damaged;
    PartitionTable Want;
    bool FromBackup;
  };
  const Case cases[] = {
      {"as made", None, PartitionTable::Gpt, false},
      {"primary header", PrimaryHeader, PartitionTable::Gpt, true},
      {"primary array", PrimaryArray, PartitionTable::Gpt, true},
      {"backup header", BackupHeader, PartitionTable::Gpt, false},
      {"both headers", BothHeaders, PartitionTable::GptDamaged, false},
      {"a primary claiming 2^31 entries", HugeArray, PartitionTable::Gpt, true},
      {"a primary that says it lies elsewhere", WrongPlace, PartitionTable::Gpt, true},
      {"a primary header shorter than its fields", ShortHeader, PartitionTable::Gpt, true},
  };
  for (uint32_t block : {512u, 4096u}) {
    for (const Case& c : cases) {
      Gpt gpt(block);
      size_t primary = block, backup = size_t(gpt.Last() * block);
      switch (c.Damaged) {
        case None: break;
        case PrimaryHeader: gpt.Image.Bytes[primary + 60] ^= 1; break;
        case PrimaryArray: gpt.Image.Bytes[2 * block + 130] ^= 1; break;
        case BackupHeader: gpt.Image.Bytes[backup + 60] ^= 1; break;
        case BothHeaders: gpt.Image.Bytes[primary + 60] ^= 1, gpt.Image.Bytes[backup + 60] ^= 1; break;
        case HugeArray: Put32(gpt.Image.Bytes, primary + 80, 1u << 31), gpt.Seal(1); break;
        case WrongPlace: Put64(gpt.Image.Bytes, primary + 24, 2), gpt.Seal(1); break;
        case ShortHeader: Put32(gpt.Image.Bytes, primary + 12, 60), gpt.Seal(1); break;
      }
      std::vector<Seen> seen = ReadAll(gpt.Image);
      std::string what = std::string(c.What) + ", blocks of " + std::to_string(block);
      EXPECT_EQ(reader.Table, c.Want) << what;
      EXPECT_EQ(reader.FromBackup, c.FromBackup) << what;
      std::vector<Seen> want;
      if (c.Want == PartitionTable::Gpt)
        want = {{1, kFat, 40ull * block / 512}, {3, kOther, 120ull * block / 512}, {4, kFat, 160ull * block / 512}};
      EXPECT_EQ(seen, want) << what;
    }
  }
}

// An image cut short keeps its primary header, whose usable blocks reach
// beyond its end, and loses the backup: its partitions are still read, the
// last one also where it starts or ends past the end, so that the volume
// is read as far as the image goes (or refused as cut short) instead of the
// table being taken for damage.
TEST(Partitions, GptOfAnImageCutShort) {
  for (uint32_t block : {512u, 4096u}) {
    for (uint64_t blocks : {100u, 130u, 200u}) {
      Gpt gpt(block);
      gpt.Image.Bytes.resize(size_t(blocks * block));
      std::vector<Seen> seen = ReadAll(gpt.Image);
      std::string what = "cut after " + std::to_string(blocks) + " blocks of " + std::to_string(block);
      EXPECT_EQ(reader.Table, PartitionTable::Gpt) << what;
      EXPECT_FALSE(reader.FromBackup) << what;
      std::vector<Seen> want = {
          {1, kFat, 40ull * block / 512}, {3, kOther, 120ull * block / 512}, {4, kFat, 160ull * block / 512}};
      EXPECT_EQ(seen, want) << what;
    }
  }
}

}  // namespace
