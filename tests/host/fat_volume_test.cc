// The FAT image reader on images built in memory: boot sectors and
// partition tables it takes or refuses, cluster chains that end, loop or
// leave the volume, and files read across the jumps of their chains.
#include "platform/fat/fat_volume.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/fat/partitions.h"

namespace {

struct Memory {
  std::vector<uint8_t> Bytes;
  uint32_t Reads = 0;
};

bool ReadMemory(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Memory& memory = *static_cast<Memory*>(context);
  ++memory.Reads;
  if (offset > memory.Bytes.size() || count > memory.Bytes.size() - offset) {
    ADD_FAILURE() << "read outside the image at " << offset;
    return false;
  }
  memcpy(buffer, memory.Bytes.data() + offset, count);
  return true;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A FAT12 diskette boot sector: 512-byte sectors, 1 sector a cluster, 1
// reserved sector, 2 FATs of 9 sectors, 224 root entries, 2880 sectors.
std::vector<uint8_t> Diskette() {
  std::vector<uint8_t> image(2880 * 512);
  image[0] = 0xEB, image[1] = 0x3C, image[2] = 0x90;
  Put16(image, 11, 512);
  image[13] = 1;
  Put16(image, 14, 1);
  image[16] = 2;
  Put16(image, 17, 224);
  Put16(image, 19, 2880);
  image[21] = 0xF0;
  Put16(image, 22, 9);
  image[510] = 0x55, image[511] = 0xAA;
  return image;
}

PartitionReader table;

FatOpenResult Open(Memory& memory, FatVolume& volume, uint32_t partition = kFatAnyPartition) {
  return FatOpenDisk(volume, table, ReadMemory, &memory, memory.Bytes.size(), partition);
}

TEST(FatVolume, TakesADisketteAndRefusesImplausibleValues) {
  struct Case {
    const char* What;
    size_t Offset;
    uint32_t Value;  // written as a byte (width 1) or a word (width 2)
    int Width;
    FatOpenResult Want;
  };
  const Case cases[] = {
      {"as made", 0, 0, 0, FatOpenResult::Ok},
      {"no jump", 0, 0, 1, FatOpenResult::NoFatVolume},
      {"0 bytes a sector", 11, 0, 2, FatOpenResult::NoFatVolume},
      {"8192 bytes a sector", 11, 8192, 2, FatOpenResult::ImplausibleValues},
      {"3 sectors a cluster", 13, 3, 1, FatOpenResult::NoFatVolume},
      {"no reserved sector", 14, 0, 2, FatOpenResult::ImplausibleValues},
      {"no FAT", 16, 0, 1, FatOpenResult::ImplausibleValues},
      {"no root entries", 17, 0, 2, FatOpenResult::ImplausibleValues},
      {"no sectors", 19, 0, 2, FatOpenResult::ImplausibleValues},
      {"tables beyond the volume", 14, 0xFFFF, 2, FatOpenResult::ImplausibleValues},
      {"unknown media byte", 21, 0x12, 1, FatOpenResult::NoFatVolume},
  };
  for (const Case& c : cases) {
    Memory memory{Diskette()};
    if (c.Width == 1) memory.Bytes[c.Offset] = uint8_t(c.Value);
    if (c.Width == 2) Put16(memory.Bytes, c.Offset, c.Value);
    FatVolume volume;
    EXPECT_EQ(Open(memory, volume), c.Want) << c.What;
  }
  Memory memory{Diskette()};
  FatVolume volume;
  ASSERT_EQ(Open(memory, volume), FatOpenResult::Ok);
  EXPECT_EQ(volume.Bits, 12);
  EXPECT_EQ(volume.ClusterBytes, 512u);
  EXPECT_EQ(volume.RootStart, 19u * 512);
  EXPECT_EQ(volume.DataStart, 33u * 512);
  EXPECT_EQ(volume.HighestCluster, 2848u);

  memory.Bytes.resize(20 * 512);  // ends inside the root directory
  EXPECT_EQ(Open(memory, volume), FatOpenResult::CutShort);
  memory.Bytes.resize(100);
  EXPECT_EQ(Open(memory, volume), FatOpenResult::CutShort);
  memory.Bytes.clear();
  EXPECT_EQ(Open(memory, volume), FatOpenResult::CutShort);
  // A read error, unlike an image too short, is no verdict on the image.
  FatReadBytes failing = [](void*, uint64_t, uint8_t*, uint32_t) { return false; };
  EXPECT_EQ(FatOpenDisk(volume, table, failing, nullptr, 1 << 20, kFatAnyPartition), FatOpenResult::Unreadable);
}

TEST(FatVolume, PartitionTable) {
  // A disk whose partition 1 (type 06h) holds the diskette's volume at
  // sector 8 and whose partition 3 (type 0Ch) points at zeros.
  std::vector<uint8_t> volume = Diskette();
  Memory memory{std::vector<uint8_t>(8 * 512)};
  memory.Bytes.insert(memory.Bytes.end(), volume.begin(), volume.end());
  memory.Bytes.resize(memory.Bytes.size() + 64 * 512);
  std::vector<uint8_t>& mbr = memory.Bytes;
  mbr[446 + 4] = 0x06;
  Put32(mbr, 446 + 8, 8);
  Put32(mbr, 446 + 12, 2880);
  mbr[446 + 32 + 4] = 0x0C;
  Put32(mbr, 446 + 32 + 8, 8 + 2880);
  Put32(mbr, 446 + 32 + 12, 64);
  mbr[510] = 0x55, mbr[511] = 0xAA;
  FatVolume v;
  ASSERT_EQ(Open(memory, v), FatOpenResult::Ok);
  EXPECT_EQ(v.VolumeStart, 8u * 512);
  EXPECT_EQ(v.DataStart, (8u + 33) * 512);
  EXPECT_EQ(Open(memory, v, 1), FatOpenResult::Ok);
  EXPECT_EQ(Open(memory, v, 2), FatOpenResult::NoSuchPartition);
  EXPECT_EQ(Open(memory, v, 3), FatOpenResult::PartitionNotFat);
  EXPECT_EQ(Open(memory, v, 5), FatOpenResult::NoSuchPartition);
  // Not a FAT type: the automatic choice passes it over and takes the
  // first FAT partition, which holds no volume.
  mbr[446 + 4] = 0x83;
  EXPECT_EQ(Open(memory, v), FatOpenResult::NoFatVolume);
  EXPECT_EQ(Open(memory, v, 1), FatOpenResult::Ok);
}

// A FAT16 volume laid out by hand: the FAT at 0, clusters of 512 bytes
// from 64 KiB on, each filled with its own number.
struct HandVolume {
  Memory Image;
  FatVolume Volume;

  explicit HandVolume(uint32_t highest = 200) {
    Image.Bytes.assign(65536 + (highest - 1) * 512, 0);
    for (uint32_t c = 2; c <= highest; ++c)
      memset(Image.Bytes.data() + 65536 + (c - 2) * 512, int(c & 0xFF), 512);
    Volume = FatVolume();
    Volume.Read = ReadMemory;
    Volume.Context = &Image;
    Volume.ImageBytes = Image.Bytes.size();
    Volume.Bits = 16;
    Volume.BytesPerSector = 512;
    Volume.SectorsPerCluster = 1;
    Volume.ClusterBytes = 512;
    Volume.FatStart = 0;
    Volume.FatBytes = 2 * (highest + 1);
    Volume.HighestCluster = highest;
    Volume.DataStart = 65536;
  }
  // Links each cluster of the list to the next; the last to `end`.
  void Chain(std::vector<uint32_t> clusters, uint32_t end = 0xFFFF) {
    for (size_t i = 0; i < clusters.size(); ++i)
      Put16(Image.Bytes, clusters[i] * 2, i + 1 < clusters.size() ? clusters[i + 1] : end);
  }
};

std::vector<uint32_t> Clusters(uint32_t from, uint32_t to) {
  std::vector<uint32_t> r;
  for (uint32_t c = from; c <= to; ++c) r.push_back(c);
  return r;
}

TEST(FatVolume, ChainLengthEndsAtMarksLoopsAndTheVolumeEdge) {
  struct Case {
    const char* What;
    std::vector<uint32_t> Clusters;
    uint32_t End;  // FAT entry of the last
    uint32_t Limit;
    uint32_t Want;
  };
  const Case cases[] = {
      {"ends", {2, 3, 4}, 0xFFFF, 100, 3},
      {"end mark FFF8", {2, 3}, 0xFFF8, 100, 2},
      {"into itself", {2}, 2, 100, 1},
      {"back to its start", Clusters(2, 9), 2, 100, 8},
      {"back to its middle", Clusters(2, 9), 5, 100, 8},
      {"a long loop back to its start", Clusters(2, 150), 2, 1000, 149},
      {"a long loop back to its end", Clusters(2, 150), 150, 1000, 149},
      {"into a free cluster", {2, 3}, 0, 100, 2},
      {"into a bad cluster", {2, 3}, 0xFFF7, 100, 2},
      {"beyond the volume", {2, 3}, 201, 100, 2},
      {"to cluster 1", {2, 3}, 1, 100, 2},
      {"cut at the limit", Clusters(2, 30), 0xFFFF, 5, 5},
      {"a loop longer than the limit", Clusters(2, 30), 2, 5, 5},
      {"jumping", {2, 50, 7, 120}, 0xFFFF, 100, 4},
  };
  for (const Case& c : cases) {
    HandVolume v;
    v.Chain(c.Clusters, c.End);
    EXPECT_EQ(FatChainLength(v.Volume, c.Clusters[0], c.Limit), c.Want) << c.What;
  }
  HandVolume v;
  EXPECT_EQ(FatChainLength(v.Volume, 0, 100), 0u);
  EXPECT_EQ(FatChainLength(v.Volume, 1, 100), 0u);
  EXPECT_EQ(FatChainLength(v.Volume, 201, 100), 0u);
}

TEST(FatVolume, Fat12EntriesAcrossABlockOfTheFat) {
  // Cluster 2730's 12 bits start at byte 4095 of the FAT, so they lie in
  // two 4096-byte blocks.
  HandVolume v(3000);
  v.Volume.Bits = 12;
  v.Volume.FatBytes = 4608;
  auto put12 = [&](uint32_t cluster, uint32_t value) {
    size_t at = cluster * 3 / 2;
    uint32_t pair = v.Image.Bytes[at] | v.Image.Bytes[at + 1] << 8;
    pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
    Put16(v.Image.Bytes, at, pair);
  };
  put12(2729, 2730);
  put12(2730, 2731);
  put12(2731, 0xFFF);
  EXPECT_EQ(FatChainLength(v.Volume, 2729, 100), 3u);
  put12(2731, 2730);
  EXPECT_EQ(FatChainLength(v.Volume, 2729, 100), 3u);
}

std::vector<uint8_t> Expected(std::vector<uint32_t> clusters, uint32_t size) {
  std::vector<uint8_t> bytes;
  for (uint32_t c : clusters) bytes.insert(bytes.end(), 512, uint8_t(c & 0xFF));
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> ReadAll(FatVolume& volume, FatFileCursor& file, uint32_t piece, int32_t& last) {
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    last = FatReadFile(volume, file, buffer.data(), piece);
    if (last <= 0) return got;
    got.insert(got.end(), buffer.begin(), buffer.begin() + last);
  }
}

TEST(FatVolume, FilesReadThroughTheirChains) {
  HandVolume v;
  std::vector<uint32_t> chain = {2, 3, 9, 10, 11, 5};
  v.Chain(chain);
  FatEntry entry = {};
  entry.FirstCluster = 2;
  for (uint32_t piece : {1u, 511u, 700u, 4096u}) {
    entry.Size = 2900;
    FatFileCursor file;
    FatOpenFile(v.Volume, entry, file);
    int32_t last;
    EXPECT_EQ(ReadAll(v.Volume, file, piece, last), Expected(chain, 2900)) << piece;
    EXPECT_EQ(last, 0) << piece;
  }
  // Contiguous clusters come in one read: 2-3, 9-11, 5.
  entry.Size = 6 * 512;
  FatFileCursor file;
  FatOpenFile(v.Volume, entry, file);
  std::vector<uint8_t> buffer(8192);
  uint32_t before = v.Image.Reads;
  ASSERT_EQ(FatReadFile(v.Volume, file, buffer.data(), 8192), 3072);
  EXPECT_LE(v.Image.Reads - before, 3u + 6u);  // three data reads, and FAT blocks
  // Back to the middle of the third cluster.
  ASSERT_TRUE(FatSeekFile(v.Volume, file, 1100));
  ASSERT_EQ(FatReadFile(v.Volume, file, buffer.data(), 10), 10);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_FALSE(FatSeekFile(v.Volume, file, 3073));

  // A size beyond the chain: what the chain holds, then an error.
  entry.Size = 10 * 512;
  FatOpenFile(v.Volume, entry, file);
  int32_t last;
  EXPECT_EQ(ReadAll(v.Volume, file, 1000, last), Expected(chain, 6 * 512));
  EXPECT_EQ(last, -1);
  // A chain that loops is read once round.
  v.Chain(chain, 3);
  FatOpenFile(v.Volume, entry, file);
  EXPECT_EQ(ReadAll(v.Volume, file, 1000, last), Expected(chain, 6 * 512));
  EXPECT_EQ(last, -1);
}

TEST(FatVolume, DirectoryEntriesAsDosShowsThem) {
  // A subdirectory of two clusters: ".", "..", a long-name part, deleted
  // entries, a name stored with 05h, a label, a file; then the end mark,
  // behind which nothing counts.
  HandVolume v;
  v.Chain({20, 21});
  memset(v.Image.Bytes.data() + 65536 + 18 * 512, 0, 1024);
  auto put = [&](int index, const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size) {
    uint8_t* e = v.Image.Bytes.data() + 65536 + 18 * 512 + index * 32;
    memcpy(e, name11, 11);
    e[11] = attributes;
    Put16(v.Image.Bytes, size_t(e - v.Image.Bytes.data()) + 26, cluster);
    Put32(v.Image.Bytes, size_t(e - v.Image.Bytes.data()) + 28, size);
  };
  put(0, ".          ", 0x10, 20, 0);
  put(1, "..         ", 0x10, 0, 0);
  put(2, "Ax\0\0\0\0\0\0\0\0\0", 0x0F, 0, 0);
  put(3, "\xE5OLD    TXT", 0x20, 30, 5);
  put(4, "\x05" "BC     TXT", 0x21, 31, 6);
  for (int i = 5; i < 16; ++i) put(i, "\xE5" "ELETED TXT", 0x20, 0, 0);
  put(16, "MY LABEL 1 ", 0x08, 0, 0);  // in the second cluster
  put(17, "LAST    D  ", 0x20, 32, 7);
  put(19, "AFTER   END", 0x20, 33, 8);
  FatDirectoryCursor cursor;
  FatOpenDirectory(v.Volume, 20, cursor);
  std::vector<std::string> names;
  FatEntry entry;
  while (FatNextEntry(v.Volume, cursor, entry)) names.emplace_back(reinterpret_cast<char*>(entry.Name), entry.NameLength);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "\xE5" "BC.TXT", "MY LABEL. 1", "LAST.D"}));

  // The chain loops back to its start, with no end mark before the loop
  // closes: each cluster is read once.
  v.Chain({20, 21}, 20);
  for (int i = 18; i < 32; ++i) put(i, "FILLER  TXT", 0x20, 40, 1);
  FatOpenDirectory(v.Volume, 20, cursor);
  size_t count = 0;
  while (FatNextEntry(v.Volume, cursor, entry)) ++count;
  EXPECT_EQ(count, 5u + 14u);
}

TEST(FatVolume, WhatAnEntryHoldsLiesInACutImageOrNot) {
  // Clusters 2 to 11 are in the image, 12 to 200 behind its end.
  HandVolume v;
  v.Volume.VolumeEnd = v.Image.Bytes.size();
  v.Image.Bytes.resize(65536 + 10 * 512);
  v.Volume.ImageBytes = v.Image.Bytes.size();
  EXPECT_TRUE(FatCutShort(v.Volume));
  struct Case {
    const char* What;
    std::vector<uint32_t> Chain;
    uint8_t Attributes;
    uint32_t Size;
    bool Want;
  };
  const Case cases[] = {
      {"a file inside", {2, 3, 4}, 0x20, 1500, true},
      {"a file whose chain crosses the end", {5, 11, 12}, 0x20, 1536, false},
      {"a file that needs only its first cluster", {8, 150}, 0x20, 512, true},
      {"an empty file with a cluster behind the end", {150}, 0x20, 0, true},
      {"a file behind the end", {150}, 0x20, 10, false},
      {"a directory inside", {9, 150}, 0x10, 0, true},
      {"a directory behind the end", {150}, 0x10, 0, false},
  };
  for (const Case& c : cases) {
    v.Chain(c.Chain);
    v.Volume.FatBlockBytes = 0;  // the FAT changed under the block held
    FatEntry entry = {};
    entry.FirstCluster = c.Chain[0];
    entry.Attributes = c.Attributes;
    entry.Size = c.Size;
    EXPECT_EQ(FatEntryInImage(v.Volume, entry), c.Want) << c.What;
  }
  FatEntry root = {};
  root.Attributes = 0x10;
  EXPECT_TRUE(FatEntryInImage(v.Volume, root)) << "a subdirectory pointing at the root";
  v.Volume.VolumeEnd = v.Volume.ImageBytes;
  EXPECT_FALSE(FatCutShort(v.Volume));
}

TEST(FatVolume, AListingEndsWhereItMayNotEnterACluster) {
  HandVolume v;
  v.Chain({20, 21, 22});
  for (uint32_t c : {20u, 21u, 22u}) {
    uint8_t* cluster = v.Image.Bytes.data() + 65536 + (c - 2) * 512;
    for (int i = 0; i < 16; ++i) {
      memcpy(cluster + i * 32, "F          ", 11);
      cluster[i * 32 + 1] = uint8_t('A' + c - 20);
      cluster[i * 32 + 11] = 0x20;
    }
  }
  std::vector<uint32_t> asked;
  auto enter = [](void* context, uint32_t cluster) {
    auto& seen = *static_cast<std::vector<uint32_t>*>(context);
    seen.push_back(cluster);
    return cluster != 22;
  };
  FatDirectoryCursor cursor;
  FatOpenDirectory(v.Volume, 20, cursor);
  cursor.Enter = enter;
  cursor.EnterContext = &asked;
  std::string names;
  FatEntry entry;
  while (FatNextEntry(v.Volume, cursor, entry)) names += char(entry.Name[1]);
  EXPECT_EQ(names, std::string(16, 'A') + std::string(16, 'B'));
  EXPECT_EQ(asked, (std::vector<uint32_t>{20, 21, 22}));
}

}  // namespace
