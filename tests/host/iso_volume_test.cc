// The ISO 9660 reader on discs built in memory: descriptors it takes or
// refuses, the names, attributes and stamps DOS is shown, files of several
// extents, raw sectors, cue sheets, and damaged or hostile directories
// that must end cleanly.
#include "platform/iso/iso_volume.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/iso_disc.h"

namespace {

using namespace iso_disc;

// Hands the reader the disc's address as context, so the disc has to stay alive and in place while
// the volume is used. The size is the one Bytes has at this moment, so a test resizes or replaces
// Bytes before it opens. ReadDisc adds a test failure for a read outside Bytes, so a case opened
// here also fails when the reader strays past the image, whatever it returns.
IsoOpenResult Open(Disc& disc, IsoVolume& volume) {
  return IsoOpenVolume(volume, ReadDisc, &disc, disc.Bytes.size());
}

// Takes the length from NameLength and so does not count on a terminator behind the name.
std::string NameOf(const IsoEntry& e) { return std::string(reinterpret_cast<const char*>(e.Name), e.NameLength); }

// "NAME attributes size date time" for each entry of a listing.
std::vector<std::string> List(IsoVolume& volume, IsoDirectoryCursor& cursor) {
  // The limit of 1000 lines turns a cursor that never ends into a failed comparison instead of a
  // test that hangs.
  std::vector<std::string> lines;
  IsoEntry e;
  while (IsoNextEntry(volume, cursor, e) && lines.size() < 1000) {
    char line[96];
    // The attributes are FAT bits in hexadecimal: 01 read-only, 02 hidden, 08 label, 10 directory.
    // Date and time are packed DOS words: 2021-03-04 is 41 << 9 | 3 << 5 | 4 = 5264, and 05:06:07
    // is 5 << 11 | 6 << 5 | 3 = 28C3, as seconds count in twos.
    snprintf(line, sizeof line, "%s %02X %llu %04X %04X", NameOf(e).c_str(), e.Attributes,
             static_cast<unsigned long long>(e.Size), e.Date, e.Time);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ListRoot(IsoVolume& volume) {
  IsoDirectoryCursor cursor;
  // Opens the root from the volume itself, without a path lookup; the listing begins with the
  // label entry when the disc has one.
  IsoOpenRoot(volume, cursor);
  return List(volume, cursor);
}

std::vector<std::string> ListPath(IsoVolume& volume, const std::string& path) {
  IsoEntry e;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns a list.
  EXPECT_EQ(IsoFindPath(volume, reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), e),
            IsoFindResult::Found)
      << path;
  IsoDirectoryCursor cursor;
  IsoOpenDirectory(volume, e, cursor);
  return List(volume, cursor);
}

IsoFindResult Find(IsoVolume& volume, const std::string& path, IsoEntry& e) {
  // The length goes along with the bytes, so an empty path arrives as a length of 0, which names
  // the root.
  return IsoFindPath(volume, reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), e);
}

// The whole content of a file, read in pieces of `piece` bytes; "<error>"
// appended when a read fails.
std::string ReadAll(IsoVolume& volume, const IsoEntry& e, uint32_t piece = 1000) {
  IsoFileCursor file;
  IsoOpenFile(volume, e, file);
  std::string content;
  std::vector<uint8_t> buffer(piece);
  // The count ends a cursor that never reaches its end. The smallest piece used here, 7 bytes,
  // needs 715 reads for 5000 bytes, far below it.
  for (int reads = 0; reads < 100000; ++reads) {
    int32_t n = IsoReadFile(volume, file, buffer.data(), piece);
    // Tested before the append, where a negative count cast to size_t would become a huge length.
    // What was read before the failure is kept, so a test can check how far the reader came.
    if (n < 0) return content + "<error>";
    if (n == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), size_t(n));
  }
  return content;
}

std::string BytesAt(const Disc& disc, uint32_t block, uint32_t bytes) {
  // Copies straight from the image and not through the reader, so expected contents do not depend
  // on the code under test. The block is counted in 2048 bytes, so this fits cooked images and not
  // raw ones.
  return std::string(reinterpret_cast<const char*>(disc.Bytes.data()) + size_t(block) * kBlock, bytes);
}

TEST(IsoVolume, TakesThePrimaryDescriptorAndRefusesImplausibleOnes) {
  struct Case {
    const char* What;
    size_t Offset;  // into block 16
    uint8_t Value;
    IsoOpenResult Want;
  };
  // Each row changes one byte of a good descriptor. Byte 129 is the high byte of the little-endian
  // block size, so 0x02 turns 0x0800 into 0x0200, which is 512. Byte 156 starts the root record:
  // its length is at 0, its extent's top byte at 5 and its flags at 25. With 0x10 in that top byte
  // the root lies at block 0x10000014, far past the 64 blocks.
  const Case cases[] = {
      {"as made", 0, 1, IsoOpenResult::Ok},
      {"not CD001", 1, 'X', IsoOpenResult::NoIsoVolume},
      {"descriptor version 2", 6, 2, IsoOpenResult::NoIsoVolume},
      {"only a terminator", 0, 255, IsoOpenResult::NoIsoVolume},
      {"blocks of 512 bytes", 128 + 1, 0x02, IsoOpenResult::ImplausibleValues},
      {"root record too short", 156, 20, IsoOpenResult::ImplausibleValues},
      {"root is no directory", 156 + 25, 0, IsoOpenResult::ImplausibleValues},
      {"root beyond the image", 156 + 5, 0x10, IsoOpenResult::CutShort},
  };
  for (const Case& c : cases) {
    Disc disc;
    disc.Directory(20, 20, {});
    // Comes after the constructor and Directory have made a complete disc, so the changed byte is
    // the sole reason for a refusal.
    disc.Block(16)[c.Offset] = c.Value;
    IsoVolume volume;
    EXPECT_EQ(Open(disc, volume), c.Want) << c.What;
  }

  // A boot record and a supplementary (Joliet) descriptor before the
  // primary one are passed over.
  Disc disc;
  disc.Directory(20, 20, {});
  // Both copies are made before the type bytes below are changed; otherwise the real primary
  // descriptor would be lost. Blocks 18 and 19 are free, since the root directory starts at block
  // 20. Block 16 then differs from the primary in its type byte alone, so that byte has to decide.
  memcpy(disc.Block(18), disc.Block(16), kBlock);
  memcpy(disc.Block(19), disc.Block(17), kBlock);
  disc.Block(16)[0] = 0;
  disc.Block(17)[0] = 2;
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  EXPECT_EQ(volume.RootExtent, 20u);
  EXPECT_EQ(volume.VolumeBlocks, 64u);
  // Label holds 11 bytes padded with blanks: the 9 characters of the name and two blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(volume.Label), 11), "TEST DISC  ");

  // Descriptors that never end: each is a descriptor, none the primary.
  Disc endless(200);
  for (uint32_t b = 16; b < 200; ++b) {
    memcpy(endless.Block(b), endless.Block(17), kBlock);
    endless.Block(b)[0] = 2;
  }
  EXPECT_EQ(Open(endless, volume), IsoOpenResult::NoIsoVolume);

  // Leaves block 16 one byte short, so the first descriptor cannot be read whole.
  disc.Bytes.resize(17 * kBlock - 1);
  EXPECT_EQ(Open(disc, volume), IsoOpenResult::CutShort);
  // A read error, unlike an image too short, is no verdict on the image.
  IsoReadBytes failing = [](void*, uint64_t, uint8_t*, uint32_t) { return false; };
  // The stated size of 1 MiB reaches well past block 16 at byte 32768, so the size cannot be the
  // cause and the failed read has to be reported as such.
  EXPECT_EQ(IsoOpenVolume(volume, failing, nullptr, 1 << 20), IsoOpenResult::Unreadable);
}

TEST(IsoVolume, NamesAsDosShowsThem) {
  struct Case {
    const char* Id;
    const char* Name;    // "" when the record is not shown
    const char* Stored;  // base and extension, blank-padded
  };
  const Case cases[] = {
      {"A.TXT;1", "A.TXT", "A       TXT"},
      {"README.;1", "README", "README     "},
      {"NOEXT;1", "NOEXT", "NOEXT      "},
      {"SUBDIR", "SUBDIR", "SUBDIR     "},
      {"OLD.DAT;2", "OLD.DAT", "OLD     DAT"},
      // Level 2 names: cut to 8 and 3 characters.
      {"LONGFILENAMEHERE.TEXT;1", "LONGFILE.TEX", "LONGFILETEX"},
      {"ABCDEFGHI;1", "ABCDEFGH", "ABCDEFGH   "},
      {"A.B.C;1", "A.B", "A       B  "},
      // Case as recorded.
      {"mixed.Txt;1", "mixed.Txt", "mixed   Txt"},
      // No base: nothing DOS can name.
      {".PROFILE;1", "", ""},
      {";1", "", ""},
  };
  for (const Case& c : cases) {
    // An empty label makes the reader show no label entry, so the first entry is the record under
    // test.
    Disc disc(64, "");
    // The second record shows that a name DOS cannot have is skipped and does not end the listing.
    disc.Directory(20, 20, {{c.Id, 0, 30, 0}, {"AFTER.TXT;1", 0, 30, 0}});
    IsoVolume volume;
    ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
    IsoDirectoryCursor cursor;
    IsoOpenRoot(volume, cursor);
    IsoEntry e;
    ASSERT_TRUE(IsoNextEntry(volume, cursor, e)) << c.Id;
    // For a record that is not shown, the entry fetched above is already AFTER.TXT, so the second
    // fetch is made just for rows with a name.
    if (*c.Name) {
      EXPECT_EQ(NameOf(e), c.Name) << c.Id;
      // Stored is the 8 and 3 character form without a dot: A.B.C gives an A with seven blanks,
      // then B with two.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Stored), 11), c.Stored) << c.Id;
      ASSERT_TRUE(IsoNextEntry(volume, cursor, e)) << c.Id;
    }
    EXPECT_EQ(NameOf(e), "AFTER.TXT") << c.Id;
    EXPECT_FALSE(IsoNextEntry(volume, cursor, e)) << c.Id;
  }
}

TEST(IsoVolume, ListsRecordsInDiscOrderWithLabelDotsAttributesAndStamps) {
  Disc disc(64, "MY VOLUME LABEL");
  // The last byte is the offset in quarter hours, 4 for one hour. The stamp expected for ZED.TXT
  // is 279F BF7D, which is 1999-12-31 23:59:58: the fields as recorded, with the offset not
  // applied and the odd second dropped.
  Date noon{{99, 12, 31, 23, 59, 59, 4}};       // 1999-12-31 23:59:59 at GMT+1
  // The offset is a signed byte, so -20 quarter hours are stored as 236. The single second past
  // midnight is lost in the two-second steps, hence the time 0000.
  Date west{{100, 1, 1, 0, 0, 1, uint8_t(-20)}};  // 2000-01-01 00:00:01 at GMT-5
  Date early{{79, 12, 31, 0, 0, 0, 0}};          // before 1980: no DOS date
  Date broken{{121, 13, 1, 0, 0, 0, 0}};
  // The two A.TXT records differ in size, 7 and 8, so the listing tells that the associated one
  // was passed over. Month 13 and the year 1979 both have to come out as a zero stamp. Directories
  // are shown with size 0 and without the read-only bit.
  disc.Directory(20, 20,
                 {{"ZED.TXT;1", 0, 30, 5, noon},
                  {"SUB", kDirectory, 21, kBlock, west},
                  {"HIDDEN.TXT;1", kHidden, 30, 6, early},
                  {"HIDDIR", kDirectory | kHidden, 22, kBlock},
                  {"A.TXT;1", kAssociated, 30, 7},
                  {"A.TXT;1", 0, 30, 8, broken}});
  disc.Directory(21, 20, {{"INNER.C;1", 0, 30, 9}});
  disc.Directory(22, 20, {});
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  std::vector<std::string> want{
      // The label: 11 characters made into a name as for a FAT label;
      // the volume's creation date, 2021-03-04 05:06:07.
      "MY VOLUM.E L 08 0 5264 28C3",
      "ZED.TXT 01 5 279F BF7D",
      "SUB 10 0 2821 0000",
      "HIDDEN.TXT 03 6 0000 0000",
      "HIDDIR 12 0 5264 28C3",
      "A.TXT 01 8 0000 0000",
  };
  EXPECT_EQ(ListRoot(volume), want);
  // Subdirectories show "." and ".." with their records' stamps.
  want = {". 10 0 5264 28C3", ".. 10 0 5264 28C3", "INNER.C 01 9 5264 28C3"};
  EXPECT_EQ(ListPath(volume, "SUB"), want);
  // Also checks that a lookup takes a leading backslash and lower case, and that a hidden
  // directory can be opened.
  EXPECT_EQ(ListPath(volume, "\\hiddir"), (std::vector<std::string>{". 10 0 5264 28C3", ".. 10 0 5264 28C3"}));

  // No label when the identifier is blank.
  Disc blank(64, "");
  blank.Directory(20, 20, {{"ONE;1", 0, 30, 1}});
  ASSERT_EQ(Open(blank, volume), IsoOpenResult::Ok);
  EXPECT_EQ(ListRoot(volume), std::vector<std::string>{"ONE 01 1 5264 28C3"});
}

TEST(IsoVolume, FindsPathsAndReadsFiles) {
  Disc disc;
  disc.Directory(20, 20, {{"DIR", kDirectory, 21, kBlock}, {"TOP.TXT;1", 0, 30, 5000}});
  disc.Directory(21, 20, {{"SUB", kDirectory, 22, kBlock}, {"MID.TXT;1", 0, 40, 10}});
  disc.Directory(22, 21, {{"LEAF.TXT;1", 0, 41, 2048, kDate, 1}});  // one block of extended attributes
  disc.Fill(30, 5000, 1);
  disc.Fill(40, 10, 2);
  // The record names block 41, but its one block of extended attributes comes first, so the data
  // starts at block 42. Block 41 stays zero, and reading from there would show as a difference.
  disc.Fill(42, 2048, 3);
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  struct Case {
    const char* Path;
    IsoFindResult Want;
    const char* Name;
  };
  // The names "." and ".." are listed but not followed in a path, and an empty part between two
  // backslashes is Missing. The root is Found with an empty name.
  const Case cases[] = {
      {"", IsoFindResult::Found, ""},
      {"\\", IsoFindResult::Found, ""},
      {"top.txt", IsoFindResult::Found, "TOP.TXT"},
      {"\\DIR\\SUB\\LEAF.TXT", IsoFindResult::Found, "LEAF.TXT"},
      {"DIR\\SUB", IsoFindResult::Found, "SUB"},
      {"DIR\\NONE", IsoFindResult::Missing, ""},
      {"DIR\\..\\TOP.TXT", IsoFindResult::Missing, ""},
      {"DIR\\\\SUB", IsoFindResult::Missing, ""},
      {"TOP.TXT\\X", IsoFindResult::NotADirectory, ""},
      {"TEST DIS.C", IsoFindResult::Missing, ""},  // the label is no file
  };
  for (const Case& c : cases) {
    IsoEntry e;
    EXPECT_EQ(Find(volume, c.Path, e), c.Want) << c.Path;
    if (c.Want == IsoFindResult::Found) {
      EXPECT_EQ(NameOf(e), c.Name) << c.Path;
    }
  }
  IsoEntry e;
  ASSERT_EQ(Find(volume, "TOP.TXT", e), IsoFindResult::Found);
  EXPECT_EQ(Difference(ReadAll(volume, e), BytesAt(disc, 30, 5000)), "");
  // Seven does not divide 2048: after 292 reads the place is 2044, and the next piece runs over
  // the block's end to 2051.
  EXPECT_EQ(Difference(ReadAll(volume, e, 7), BytesAt(disc, 30, 5000)), "");
  ASSERT_EQ(Find(volume, "DIR\\SUB\\LEAF.TXT", e), IsoFindResult::Found);
  EXPECT_EQ(Difference(ReadAll(volume, e), BytesAt(disc, 42, 2048)), "");

  // Seeking, and reading past the end.
  ASSERT_EQ(Find(volume, "TOP.TXT", e), IsoFindResult::Found);
  IsoFileCursor file;
  IsoOpenFile(volume, e, file);
  uint8_t buffer[16];
  // Ten bytes before the end, a request for 16 returns 10 and the next one 0; the end of a file is
  // not an error.
  ASSERT_TRUE(IsoSeekFile(volume, file, 4990));
  EXPECT_EQ(IsoReadFile(volume, file, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), BytesAt(disc, 30, 5000).substr(4990));
  EXPECT_EQ(IsoReadFile(volume, file, buffer, sizeof buffer), 0);
  EXPECT_FALSE(IsoSeekFile(volume, file, 5001));
  // The two bytes are the last of block 30 and the first of block 31.
  ASSERT_TRUE(IsoSeekFile(volume, file, 2047));
  EXPECT_EQ(IsoReadFile(volume, file, buffer, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), BytesAt(disc, 30, 5000).substr(2047, 2));
}

TEST(IsoVolume, FilesOfSeveralExtents) {
  // BIG is three records: extents at blocks 40, 30 and 50 (out of order on
  // the disc); its first record ends the directory's first block, the
  // second starts the next one.
  Disc disc(80);
  std::vector<Record> records;
  // The number of fillers puts BIG.DAT where the test needs it. The two dot records take 68 bytes
  // and the 44 fillers 44 bytes each, up to 2004; the first BIG.DAT record takes 42, up to 2046,
  // and the next no longer fits. Changing the names or the count moves this boundary.
  for (int i = 0; i < 44; ++i) records.push_back({"PAD" + std::to_string(i) + ".TXT;1", kHidden, 60, 1});
  records.push_back({"BIG.DAT;1", kMore, 40, 2 * kBlock});
  records.push_back({"BIG.DAT;1", kMore, 30, kBlock});
  records.push_back({"BIG.DAT;1", 0, 50, 100});
  // A record that claims more extents but whose next record has another
  // name ends the file there; the other name is listed.
  records.push_back({"ODD.DAT;1", kMore, 60, 10});
  records.push_back({"EVEN.DAT;1", 0, 61, 20});
  // One whose continuation is missing: the directory ends.
  records.push_back({"LAST.DAT;1", kMore, 62, 30});
  // The constructor describes a root of one block, so the descriptor has to be given the two
  // blocks that Directory returns; otherwise the records in the second block would lie outside the
  // root.
  disc.SetRoot(20, disc.Directory(20, 20, records, 2));
  disc.Fill(40, 2 * kBlock, 5);
  disc.Fill(30, kBlock, 9);
  disc.Fill(50, 100, 11);
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  IsoDirectoryCursor cursor;
  IsoOpenRoot(volume, cursor);
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  IsoEntry e;
  while (IsoNextEntry(volume, cursor, e))
    if (NameOf(e).compare(0, 3, "PAD") != 0) {
      names.push_back(NameOf(e));
      sizes.push_back(e.Size);
    }
  EXPECT_EQ(names, (std::vector<std::string>{"TEST DIS.C", "BIG.DAT", "ODD.DAT", "EVEN.DAT", "LAST.DAT"}));
  // BIG.DAT is one entry with the sum of its three extents, 6244 bytes. The label counts as an
  // entry of size 0.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{0, 3 * kBlock + 100, 10, 20, 30}));

  ASSERT_EQ(Find(volume, "BIG.DAT", e), IsoFindResult::Found);
  EXPECT_EQ(e.Extents, 3u);
  // Joined in the order of the records, not in the order of the blocks on the disc.
  std::string want = BytesAt(disc, 40, 2 * kBlock) + BytesAt(disc, 30, kBlock) + BytesAt(disc, 50, 100);
  EXPECT_EQ(Difference(ReadAll(volume, e), want), "");
  // One request for the whole file has to cross both extent boundaries within a single call.
  EXPECT_EQ(Difference(ReadAll(volume, e, 3 * kBlock + 100), want), "");
  // Seeks back and forth across the extents.
  IsoFileCursor file;
  IsoOpenFile(volume, e, file);
  uint8_t buffer[64];
  // The extents cover 0 to 4095, 4096 to 6143 and 6144 to 6243. The places are 6194 with 50 bytes
  // left, 10 in the first extent, 4091 with 5 bytes before the second, and 6143, the last byte
  // before the third. The order makes the cursor go backwards as well as forwards.
  for (uint64_t at : {uint64_t(3 * kBlock + 50), uint64_t(10), uint64_t(2 * kBlock - 5), uint64_t(3 * kBlock - 1)}) {
    ASSERT_TRUE(IsoSeekFile(volume, file, at));
    int32_t n = IsoReadFile(volume, file, buffer, sizeof buffer);
    size_t expected = want.size() - at < sizeof buffer ? want.size() - at : sizeof buffer;
    ASSERT_EQ(n, int32_t(expected)) << at;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), expected), want.substr(at, expected)) << at;
  }
}

TEST(IsoVolume, InterleavedFile) {
  // Units of 2 blocks with gaps of 1: the data lies in blocks 30, 31, 33,
  // 34, 36.
  Disc disc;
  disc.Directory(20, 20, {{"WOVEN.DAT;1", 0, 30, 4 * kBlock + 10, kDate, 0, 2, 1}});
  // Fills the gap blocks 32 and 35 too, so that reading a gap as data gives wrong bytes and not
  // zeros.
  disc.Fill(30, 7 * kBlock, 4);
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  IsoEntry e;
  ASSERT_EQ(Find(volume, "WOVEN.DAT", e), IsoFindResult::Found);
  std::string want = BytesAt(disc, 30, 2 * kBlock) + BytesAt(disc, 33, 2 * kBlock) + BytesAt(disc, 36, 10);
  EXPECT_EQ(Difference(ReadAll(volume, e), want), "");
  // The second piece covers bytes 3000 to 5999 and so steps over the gap at 4096 within one call.
  EXPECT_EQ(Difference(ReadAll(volume, e, 3000), want), "");
}

TEST(IsoVolume, RawSectorsReadAsCooked) {
  Disc disc;
  disc.Directory(20, 20, {{"DIR", kDirectory, 21, kBlock}, {"F.TXT;1", 0, 30, 5000}});
  disc.Directory(21, 20, {{"G.TXT;1", 0, 33, 10}});
  disc.Fill(30, 5000, 1);
  disc.Fill(33, 10, 2);
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  // Taken from the cooked disc before the loop opens the same volume object on the raw images.
  std::vector<std::string> root = ListRoot(volume), sub = ListPath(volume, "DIR");
  for (int mode : {1, 2}) {
    Disc raw;
    // Replaces the whole image before Open takes its size. Block 30 now has its data at 30 * 2352
    // + 16 = 70576 in mode 1 and 8 bytes later in mode 2.
    raw.Bytes = RawSectors(disc.Bytes, mode);
    ASSERT_EQ(Open(raw, volume), IsoOpenResult::Ok) << mode;
    EXPECT_EQ(volume.SectorBytes, kIsoRawSectorBytes);
    EXPECT_EQ(ListRoot(volume), root) << mode;
    EXPECT_EQ(ListPath(volume, "DIR"), sub) << mode;
    IsoEntry e;
    ASSERT_EQ(Find(volume, "F.TXT", e), IsoFindResult::Found);
    // The expected bytes come from the cooked disc, as BytesAt does not know raw sectors.
    EXPECT_EQ(Difference(ReadAll(volume, e, 999), BytesAt(disc, 30, 5000)), "") << mode;
  }
}

TEST(IsoVolume, DamagedDirectoriesAndFilesEndCleanly) {
  struct Case {
    const char* What;
    std::vector<Record> Records;
    std::vector<std::string> Want;  // the names listed after the label
  };
  // Eight records of long names and one short fill the block to 88 bytes
  // before its end; a record of 255 bytes there would cross it.
  std::vector<Record> crossing;
  std::vector<std::string> crossingNames;
  for (int i = 0; i < 8; ++i) {
    crossing.push_back({std::string(196, char('K' + i)) + ";1", 0, 30, 1});
    crossingNames.push_back(std::string(8, char('K' + i)));
  }
  crossing.push_back({"A;1", 0, 30, 1});
  crossingNames.push_back("A");
  // The record is encoded in 36 bytes, but its length byte says 255.
  crossing.push_back({"B;1", 0, 30, 1, kDate, 0, 0, 0, 255});
  // A damaged record ends the listing: after the empty identifier, the sound A.TXT-like record
  // "A;1" is not shown either. BBBB;1 needs 39 bytes for its header and name but claims 36. HUGE
  // is listed although its extent plus 255 attribute blocks does not fit in 32 bits, as listing
  // needs none of its data.
  const Case cases[] = {
      {"a record longer than its block", crossing, crossingNames},
      {"a record shorter than its name", {{"A;1", 0, 30, 1}, {"BBBB;1", 0, 30, 1, kDate, 0, 0, 0, 36}}, {"A"}},
      {"a record of an empty identifier", {{"", 0, 30, 1}, {"A;1", 0, 30, 1}}, {}},
      {"extents and lengths at their largest",
       {{"HUGE;1", 0, 0xFFFFFFFF, 0xFFFFFFFF, kDate, 255}, {"DIR", kDirectory, 0xFFFFFFFF, 0xFFFFFFFF}},
       {"HUGE", "DIR"}},
  };
  for (const Case& c : cases) {
    Disc disc;
    disc.Directory(20, 20, c.Records);
    IsoVolume volume;
    ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
    IsoDirectoryCursor cursor;
    IsoOpenRoot(volume, cursor);
    std::vector<std::string> names;
    IsoEntry e;
    while (IsoNextEntry(volume, cursor, e) && names.size() < 100)
      if (!(e.Attributes & 0x08)) names.push_back(NameOf(e));
    EXPECT_EQ(names, c.Want) << c.What;
  }

  // Data and directories past the image's end, or a root longer than it.
  Disc disc;
  disc.Directory(20, 20,
                 {{"PAST.TXT;1", 0, 63, 3 * kBlock},
                  {"FAR.TXT;1", 0, (1u << 21) + 30, 10},  // 32 bits of its offset name block 30
                  {"GONE", kDirectory, (1u << 21) + 20, kBlock},  // and this one the root
                  {"HUGE.TXT;1", 0, 30, 0xFFFFFFFF}});
  // A root of 2097151 blocks on an image of 64. The volume still opens, and the listing has to end
  // by itself with the label and the four records.
  disc.SetRoot(20, 0xFFFFF800);
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  EXPECT_EQ(ListRoot(volume).size(), 5u);
  IsoEntry e;
  ASSERT_EQ(Find(volume, "PAST.TXT", e), IsoFindResult::Found);
  // Block 63 is the last of the image. The bytes that exist are delivered first, and a later call
  // reports the error; failing at once would lose them.
  EXPECT_EQ(Difference(ReadAll(volume, e, 4096), BytesAt(disc, 63, kBlock) + "<error>"), "");
  ASSERT_EQ(Find(volume, "FAR.TXT", e), IsoFindResult::Found);
  EXPECT_EQ(Difference(ReadAll(volume, e), "<error>"), "");
  // The lookup succeeds, since the record is there, but the directory's block is not, so not even
  // the dots are listed.
  EXPECT_EQ(ListPath(volume, "GONE"), std::vector<std::string>{});
  ASSERT_EQ(Find(volume, "HUGE.TXT", e), IsoFindResult::Found);
  IsoFileCursor file;
  IsoOpenFile(volume, e, file);
  // Seeking is measured against the recorded size and succeeds 15 bytes before its end. The place
  // on the disc is 61440 + 0xFFFFFFF0, which in 32 bits would wrap to 61424, inside the image, so
  // the read has to fail on the full sum.
  ASSERT_TRUE(IsoSeekFile(volume, file, 0xFFFFFFF0));
  uint8_t buffer[32];
  EXPECT_EQ(IsoReadFile(volume, file, buffer, sizeof buffer), -1);
}

TEST(IsoVolume, LoopsAndDepthEndPathLookups) {
  // DIR holds SELF (its own extent), UP (the root's) and DEEP, a chain
  // that goes on below 32 levels by naming itself.
  Disc disc;
  disc.Directory(20, 20, {{"DIR", kDirectory, 21, kBlock}});
  disc.Directory(21, 20,
                 {{"SELF", kDirectory, 21, kBlock}, {"UP", kDirectory, 20, kBlock}, {"DEEP", kDirectory, 22, kBlock}});
  disc.Directory(22, 21, {{"A", kDirectory, 23, kBlock}});
  disc.Directory(23, 22, {{"A", kDirectory, 22, kBlock}});
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  struct Case {
    std::string Path;
    IsoFindResult Want;
  };
  std::string deep = "DIR\\DEEP";
  for (int i = 0; i < 40; ++i) deep += "\\A";
  // A directory whose extent is already on the path is a Loop, even as the last name. DEEP is
  // block 22 and its A is block 23, which is Found; the next A is block 22 again. The long path
  // meets that repetition first, so it is a Loop and not TooDeep.
  const Case cases[] = {
      {"DIR\\SELF", IsoFindResult::Loop},
      {"DIR\\SELF\\SELF\\SELF", IsoFindResult::Loop},
      {"DIR\\UP", IsoFindResult::Loop},
      {"DIR\\UP\\DIR", IsoFindResult::Loop},
      {"DIR\\DEEP\\A", IsoFindResult::Found},
      {"DIR\\DEEP\\A\\A", IsoFindResult::Loop},
      {deep, IsoFindResult::Loop},
  };
  for (const Case& c : cases) {
    IsoEntry e;
    EXPECT_EQ(Find(volume, c.Path, e), c.Want) << c.Path;
  }

  // A chain of distinct directories deeper than a DOS path can name.
  Disc chain(80);
  chain.Directory(20, 20, {{"D", kDirectory, 21, kBlock}});
  // Blocks 21 to 69 each lead to the next one, so 50 names can be followed. kIsoMostDepth has to
  // stay below 50 for the longer path at the end to name a directory that exists.
  for (uint32_t b = 21; b < 70; ++b) chain.Directory(b, b - 1, {{"D", kDirectory, b + 1, kBlock}});
  chain.Directory(70, 69, {});
  ASSERT_EQ(Open(chain, volume), IsoOpenResult::Ok);
  std::string path = "D";
  for (uint32_t i = 1; i < kIsoMostDepth; ++i) path += "\\D";
  IsoEntry e;
  EXPECT_EQ(Find(volume, path, e), IsoFindResult::Found);
  EXPECT_EQ(Find(volume, path + "\\D", e), IsoFindResult::TooDeep);
}

TEST(IsoVolume, ADirectoryShowsAtMostAsManyEntriesAsAFatOne) {
  Disc disc(1500, "");
  std::vector<Record> records;
  for (int i = 0; i < 66000; ++i) {
    char name[16];
    snprintf(name, sizeof name, "F%06d;1", i);
    records.push_back({name, 0, 30, 1});
  }
  // A record takes 42 bytes, 48 to a block, so 66000 of them need 1376 blocks and fit in the 1400.
  // Directory silently stops at its last block, so more records need more blocks here.
  disc.SetRoot(20, disc.Directory(20, 20, records, 1400));
  IsoVolume volume;
  ASSERT_EQ(Open(disc, volume), IsoOpenResult::Ok);
  IsoDirectoryCursor cursor;
  IsoOpenRoot(volume, cursor);
  IsoEntry e, last;
  uint32_t shown = 0;
  // 70000 is above the 66000 records, so a missing limit shows as a wrong count, while a cursor
  // that never ends still stops.
  while (IsoNextEntry(volume, cursor, e) && shown <= 70000) {
    ++shown;
    last = e;
  }
  EXPECT_EQ(shown, kIsoMostDirectoryEntries);
  // Names count from 0, so this is the 65536th record; the blank label and the root's unlisted
  // dots take no place in the count.
  EXPECT_EQ(NameOf(last), "F065535");
  EXPECT_FALSE(IsoNextEntry(volume, cursor, e));
  EXPECT_EQ(Find(volume, "F065535", e), IsoFindResult::Found);
  // F065536 is on the disc, but a lookup obeys the same limit as a listing.
  EXPECT_EQ(Find(volume, "F065536", e), IsoFindResult::Missing);
}

TEST(IsoVolume, CueSheets) {
  struct Case {
    const char* Sheet;
    const char* File;  // "" when refused
    uint32_t SectorBytes;
  };
  // Taken are a byte order mark, lower-case keywords, an unquoted name, an INDEX 00 and a PREGAP.
  // Refused are audio tracks, WAVE files, a second track, an empty or absent file name, and a
  // first index away from the file's start: 00:02:00 is 150 sectors in.
  const Case cases[] = {
      {"FILE \"my disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", "my disc.bin", 2352},
      {"\xEF\xBB\xBFREM made by hand\nFILE game.bin binary\n TRACK 1 MODE2/2352\n INDEX 00 00:00:00\n INDEX 01 00:00:00\n",
       "game.bin", 2352},
      {"FILE \"x.iso\" BINARY\n TRACK 01 MODE1/2048\n PREGAP 00:02:00\n INDEX 01 00:00:00\n", "x.iso", 2048},
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", "", 0},
      {"FILE \"a.wav\" WAVE\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n", "", 0},
      {"FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n INDEX 01 00:02:00\n", "", 0},
      {"FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n", "", 0},
      {"TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n", "", 0},
      {"FILE \"\" BINARY\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    std::string sheet = c.Sheet;
    IsoCue cue;
    bool taken = IsoParseCue(reinterpret_cast<const uint8_t*>(sheet.data()), uint32_t(sheet.size()), cue);
    EXPECT_EQ(taken, *c.File != 0) << c.Sheet;
    if (taken && *c.File) {
      // The cue gives the name as a place and length within the sheet, so the sheet's text has to
      // be kept as long as the name is needed.
      EXPECT_EQ(sheet.substr(cue.FileOffset, cue.FileLength), c.File) << c.Sheet;
      EXPECT_EQ(cue.SectorBytes, c.SectorBytes) << c.Sheet;
    }
  }
}

}  // namespace
