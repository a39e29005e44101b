// The libarchive reader: 7z archives made by 7z and listed as 7z lists
// them, CABs made by gcab and listed as cabextract and gcab list them,
// LZH archives written here (no packaged tool makes them) and read as
// lhasa extracts them; the order of reading, and damaged containers.
#include "platform/archive/lib_archive.h"

#include <map>

#include "gtest/gtest.h"
#include "host/archive_support.h"
#include "host/host_fixture.h"

using namespace archivetest;

namespace {

constexpr PackedStamp kImplied = (20u << 25 | 6u << 21 | 15u << 16 | 12u << 11);

std::unique_ptr<Archive> Open(Bytes& bytes, ArchiveOpenResult expected = ArchiveOpenResult::Ok) {
  ArchiveOpenResult result;
  std::unique_ptr<Archive> archive = OpenArchive(bytes.Source(), kImplied, result);
  EXPECT_EQ(int(result), int(expected));
  EXPECT_EQ(archive != nullptr, expected == ArchiveOpenResult::Ok);
  EXPECT_EQ(bytes.OutsideReads, 0);
  return archive;
}

// The tree t/ of the tests: three levels, a long name, an empty file, a
// read-only one, 200 KiB that compress well.
void MakeTree(hosttest::TempTree& tree) {
  tree.Dir("t");
  tree.Dir("t/sub");
  tree.Dir("t/sub/deeper");
  tree.File("t/a.txt", "hello\n");
  tree.File("t/empty", "");
  tree.File("t/sub/Long File Name.html", "<p>long</p>\n");
  tree.File("t/sub/\xC3\x84rger.txt", "umlaut\n");  // "Ärger.txt"
  std::string big;
  for (int i = 0; big.size() < 200 * 1024; ++i) big += "line " + std::to_string(i % 977) + " of text\n";
  tree.File("t/sub/deeper/big.log", big);
  tree.File("t/ro.txt", "read only\n");
  chmod(tree.Path("t/ro.txt").c_str(), 0444);
  hosttest::SetModificationTime(tree.Path("t/a.txt"), 1994, 3, 15, 13, 47, 31);
}

class SevenZip : public ::testing::TestWithParam<const char*> {};

// Each case is the options of a 7z run that makes x.7z of t/.
TEST_P(SevenZip, ListsAs7zAndReadsAs7zExtracts) {
  hosttest::TempTree tree;
  MakeTree(tree);
  std::string archivePath = tree.Path("x.7z");
  Shell("cd '" + tree.Root() + "' && 7z a -bd -bso0 " + GetParam() + " x.7z t");
  // 7z -slt: blocks of "Key = value" lines after the line "----------".
  std::vector<std::map<std::string, std::string>> listed;
  bool started = false;
  for (const std::string& line : Lines(Shell("7z l -slt '" + archivePath + "'"))) {
    if (line == "----------") started = true;
    size_t is = line.find(" = ");
    if (!started || is == std::string::npos) continue;
    std::string key = line.substr(0, is);
    if (key == "Path") listed.emplace_back();
    if (!listed.empty()) listed.back()[key] = line.substr(is + 3);
  }
  Bytes bytes{hosttest::ReadBytes(archivePath)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(int(archive->Kind()), int(ArchiveKind::SevenZip));
  EXPECT_FALSE(archive->Notes().Any());
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    std::map<std::string, std::string>& l = listed[i];
    SCOPED_TRACE(l["Path"]);
    const ArchiveEntry& entry = *members[i].Entry;
    EXPECT_EQ(members[i].Path, l["Path"]);
    EXPECT_EQ(std::to_string(entry.Size), l["Size"]);
    // "2026-12-24 08:39:25.0634730": the DOS stamp holds even seconds.
    const std::string& m = l["Modified"];
    int second = std::stoi(m.substr(17, 2)) & ~1;
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%02d", second);
    EXPECT_EQ(StampText(entry.Stamp), m.substr(0, 4) + m.substr(5, 2) + m.substr(8, 2) + "." + m.substr(11, 2) +
                                          m.substr(14, 2) + stamp);
    bool isDirectory = l["Attributes"][0] == 'D';
    bool readOnly = l["Attributes"].find('w') == std::string::npos;
    EXPECT_EQ(int(entry.Attributes), isDirectory ? int(kAttrDirectory) : int(kAttrArchive | (readOnly ? kAttrReadOnly : 0)));
    if (isDirectory) continue;
    MemberError error;
    std::string content = Content(*archive, entry.Member, error);
    EXPECT_EQ(int(error), int(MemberError::None));
    EXPECT_TRUE(content == Shell("7z x -so '" + archivePath + "' '" + l["Path"] + "'")) << "content differs";
  }
  EXPECT_TRUE(archive->Find("T\\SUB\\LONGFI~1.HTM"));
}

INSTANTIATE_TEST_SUITE_P(Options, SevenZip, ::testing::Values("", "-mx0", "-ms=off", "-m0=PPMd"));

// Members are read in one pass when opened in archive order; an earlier
// one opens the container again, and a stream ends when another member is
// opened after it.
TEST(LibArchive, OrderOfReading) {
  hosttest::TempTree tree;
  tree.Dir("t");
  tree.File("t/1.txt", "first\n");
  tree.File("t/2.txt", std::string(100000, '2'));
  tree.File("t/3.txt", "third\n");
  Shell("cd '" + tree.Root() + "' && 7z a -bd -bso0 x.7z t/1.txt t/2.txt t/3.txt");
  Bytes bytes{hosttest::ReadBytes(tree.Path("x.7z"))};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), 3u);  // t is implied
  std::map<std::string, std::string> expected = {
      {"t/1.txt", "first\n"}, {"t/2.txt", std::string(100000, '2')}, {"t/3.txt", "third\n"}};
  MemberError error;
  for (int pass = 0; pass < 2; ++pass)
    for (const Placed& p : members) {
      if (p.Entry->Directory != kNoArchiveDirectory) continue;
      SCOPED_TRACE(p.Path);
      EXPECT_TRUE(Content(*archive, p.Entry->Member, error) == expected[p.Path]);
      EXPECT_EQ(int(error), int(MemberError::None));
    }
  const ArchiveEntry* third = archive->Find("T\\3.TXT");
  const ArchiveEntry* first = archive->Find("T\\1.TXT");
  ASSERT_TRUE(third && first);
  EXPECT_EQ(Content(*archive, third->Member, error), "third\n");
  EXPECT_EQ(Content(*archive, first->Member, error), "first\n");
  std::unique_ptr<ArchiveMemberStream> before = archive->OpenMember(first->Member);
  std::unique_ptr<ArchiveMemberStream> after = archive->OpenMember(third->Member);
  uint8_t block[16];
  EXPECT_EQ(before->Read(block, sizeof block), -1);
  EXPECT_EQ(int(before->Error()), int(MemberError::Superseded));
  EXPECT_EQ(after->Read(block, sizeof block), 6);
  EXPECT_EQ(Content(*archive, archive->Find("T")->Member, error), "");
  EXPECT_EQ(int(error), int(MemberError::NotAFile));
}

// A CAB's members with the sizes, DOS stamps, attribute bytes and order
// its file table records, as cabextract and gcab list them; the attribute
// bytes of the table are then changed in place.
TEST(LibArchive, CabListsAsCabextractAndGcab) {
  hosttest::TempTree tree;
  MakeTree(tree);
  for (const char* options : {"-c", "-c -z"}) {
    SCOPED_TRACE(options);
    std::string cab = tree.Path("x.cab");
    unlink(cab.c_str());
    Shell("cd '" + tree.Root() + "' && gcab " + options +
          " x.cab t/a.txt t/empty 't/sub/Long File Name.html' t/sub/deeper/big.log t/ro.txt t/sub/\xC3\x84rger.txt");
    std::string data = hosttest::ReadBytes(cab);
    // The table's attribute words (16 bytes into a record, after the
    // offsets and sizes, at 14): read-only, hidden, system, archive; the
    // flag of a UTF-8 name (0x80, on the last) is kept.
    uint32_t at = uint8_t(data[16]) | uint8_t(data[17]) << 8;
    const uint8_t attributes[] = {0x27, 0x00, 0x02, 0x21, 0x04, 0x20};
    for (uint8_t a : attributes) {
      data[at + 14] = char(a | (data[at + 14] & 0x80));
      at += 16 + uint32_t(strlen(data.c_str() + at + 16)) + 1;
    }
    FILE* out = fopen(cab.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), out);
    fclose(out);
    // cabextract -l: "      6 | 15.03.1994 13:47:32 | t/a.txt"; gcab -l:
    // "t\a.txt 6 1994-03-15 13:47:32 0x27".
    std::vector<std::string> cabextract, gcab;
    for (const std::string& line : Lines(Shell("cabextract -l '" + cab + "'")))
      if (line.find(" | ") != std::string::npos && line.find("File size") == std::string::npos) cabextract.push_back(line);
    gcab = Lines(Shell("gcab -l '" + cab + "'"));
    Bytes bytes{data};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(int(archive->Kind()), int(ArchiveKind::Cab));
    std::vector<Placed> members = Members(*archive);
    ASSERT_EQ(members.size(), cabextract.size());
    ASSERT_EQ(members.size(), gcab.size());
    for (size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(cabextract[i]);
      const ArchiveEntry& entry = *members[i].Entry;
      unsigned long long size;
      int day, month, year, hour, minute, second;
      char name[256];
      ASSERT_EQ(sscanf(cabextract[i].c_str(), " %llu | %d.%d.%d %d:%d:%d | %255[^\n]", &size, &day, &month, &year, &hour,
                       &minute, &second, name),
                8);
      EXPECT_EQ(members[i].Path, name);
      EXPECT_EQ(entry.Size, size);
      char stamp[32];
      snprintf(stamp, sizeof stamp, "%04d%02d%02d.%02d%02d%02d", year, month, day, hour, minute, second);
      EXPECT_EQ(StampText(entry.Stamp), stamp);
      unsigned listedAttributes = 0;
      size_t hex = gcab[i].rfind(" 0x");
      ASSERT_NE(hex, std::string::npos);
      sscanf(gcab[i].c_str() + hex + 1, "%x", &listedAttributes);
      EXPECT_EQ(entry.Attributes, listedAttributes & 0x27);  // less the UTF-8 name flag
      EXPECT_EQ(entry.Attributes, attributes[i]);
      MemberError error;
      std::string content = Content(*archive, entry.Member, error);
      EXPECT_EQ(int(error), int(MemberError::None));
      EXPECT_TRUE(content == Shell("cabextract -q -p -F '" + std::string(name) + "' '" + cab + "'")) << "content differs";
    }
    EXPECT_TRUE(archive->Find("T\\SUB\\DEEPER\\BIG.LOG"));
  }
}

uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// One stored (-lh0-) member with a level-0 header, as DOS archivers wrote it.
std::string LzhMember(const std::string& name, const std::string& data, uint8_t attributes, uint16_t time,
                      uint16_t date) {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v) + le16(v >> 16); };
  std::string body = "-lh0-" + le32(data.size()) + le32(data.size()) + le16(time) + le16(date) +
                     std::string(1, char(attributes)) + std::string(1, '\0') + std::string(1, char(name.size())) +
                     name + le16(Crc16(data));
  uint8_t sum = 0;
  for (unsigned char c : body) sum = uint8_t(sum + c);
  return std::string(1, char(body.size())) + std::string(1, char(sum)) + body + data;
}

// One stored member with a level-2 header: a Unix time, the directory in
// an extended header ("\xFF" between names), the DOS attributes in another.
std::string LzhLevel2Member(const std::string& directory, const std::string& name, const std::string& data,
                            uint32_t unixTime, uint16_t attributes) {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v) + le16(v >> 16); };
  std::string extended = le16(5) + '\0' + le16(0);  // the header's CRC, filled in below
  extended += le16(3 + name.size()) + '\1' + name;
  extended += le16(3 + directory.size()) + '\2' + directory;
  extended += le16(5) + '\x40' + le16(attributes);
  extended += le16(0);
  std::string base = "-lh0-" + le32(data.size()) + le32(data.size()) + le32(unixTime) + '\x20' + '\2' +
                     le16(Crc16(data)) + 'M';
  std::string header = le16(2 + base.size() + extended.size()) + base + extended;
  header.replace(2 + base.size() + 3, 2, le16(Crc16(header)));
  return header + data;
}

// LZH members with the DOS attribute bytes and stamps of their level-0
// headers, paths with "\", and contents as lhasa prints them; a level-2
// member with its Unix time as a local DOS stamp, and read-only (from
// libarchive's mode) as the one DOS attribute kept.
TEST(LibArchive, LzhHeadersAsRecorded) {
  struct Case {
    const char* Name;
    const char* DosPath;
    uint8_t Attributes;
    uint16_t Time, Date;
  } cases[] = {
      {"README.TXT", "README.TXT", 0x21, 0x6000, 0x1C21},        // 1994-01-01 12:00:00
      {"DOCS\\GAME.DOC", "DOCS\\GAME.DOC", 0x27, 0x7B6F, 0x2A8F},  // 2001-04-15 15:27:30
      {"HIDDEN.SYS", "HIDDEN.SYS", 0x06, 0x0000, 0x0021},        // 1980-01-01 0:00:00
  };
  std::string lzh;
  for (const Case& c : cases) lzh += LzhMember(c.Name, std::string("content of ") + c.Name + "\r\n", c.Attributes, c.Time, c.Date);
  time_t level2Time = hosttest::LocalTime(2001, 4, 15, 15, 27, 31);
  lzh += LzhLevel2Member("DOCS\xFF", "LEVEL2.DOC", "content of LEVEL2.DOC\r\n", uint32_t(level2Time), 0x27);
  lzh += '\0';
  hosttest::TempTree tree;
  std::string path = tree.File("x.lzh", lzh);
  Bytes bytes{lzh};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(int(archive->Kind()), int(ArchiveKind::Lzh));
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), 4u);
  std::string printed = Shell("lha pq '" + path + "'");
  EXPECT_EQ(members[3].DosPath, "DOCS\\LEVEL2.DOC");
  EXPECT_EQ(StampText(members[3].Entry->Stamp), "20010415.152730");
  EXPECT_EQ(int(members[3].Entry->Attributes), 0x21);
  members.pop_back();
  for (size_t i = 0; i < members.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(members[i].DosPath, c.DosPath);
    EXPECT_EQ(int(members[i].Entry->Attributes), int(c.Attributes));
    EXPECT_EQ(members[i].Entry->Stamp, PackedStamp(c.Date) << 16 | c.Time);
    MemberError error;
    std::string content = Content(*archive, members[i].Entry->Member, error);
    EXPECT_EQ(int(error), int(MemberError::None));
    EXPECT_NE(printed.find(content), std::string::npos);
  }
  const ArchiveEntry* docs = archive->Find("DOCS");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->Member, kNoArchiveMember);
  EXPECT_EQ(docs->Stamp, kImplied);
}

// Damaged containers: a flipped byte in a 7z's packed data fails the
// member's check, a 7z without its end (where its header is) does not
// open, an LZH whose data is cut short lists what it holds and fails to read.
TEST(LibArchive, DamagedContainers) {
  hosttest::TempTree tree;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "text " + std::to_string(i) + "\n";
  tree.File("a.txt", text);
  Shell("cd '" + tree.Root() + "' && 7z a -bd -bso0 x.7z a.txt");
  std::string good = hosttest::ReadBytes(tree.Path("x.7z"));
  {
    SCOPED_TRACE("flipped byte");
    Bytes bytes{good};
    bytes.Data[32 + 100] ^= 0x55;
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    MemberError error;
    Content(*archive, 0, error);
    EXPECT_EQ(int(error), int(MemberError::Damaged));
  }
  {
    SCOPED_TRACE("cut short");
    Bytes bytes{good.substr(0, good.size() / 2)};
    Open(bytes, ArchiveOpenResult::Damaged);
  }
  {
    SCOPED_TRACE("LZH data cut short");
    std::string lzh = LzhMember("A.TXT", text, 0x20, 0, 0x21);
    Bytes bytes{lzh.substr(0, lzh.size() - 100)};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Entries(0).size(), 1u);
    MemberError error;
    std::string content = Content(*archive, 0, error);
    EXPECT_EQ(int(error), int(MemberError::Damaged));
    EXPECT_LT(content.size(), text.size());
  }
}

// A 7z whose encoded header declares some 3 TiB (found by the fuzzer):
// libarchive's allocation fails and the archive does not open. (Under
// AddressSanitizer the asan test preset lets such an allocation fail, as
// it does without it: allocator_may_return_null.)
TEST(LibArchive, HugeDeclaredHeaderDoesNotOpen) {
  Bytes bytes{Shell(
      "echo N3q8ryccAAQo8C9GswAAAAAAAAAiAAAAaZqR4AUFACFdADQZSe6N3RWBfmoe5FzwsfWRgyMI3rWIPeGzMl51XjAyAAAAAIEzB64P0"
      "JbkfJ8/R0EED3ENErIlBrCHSQ84Jyd/qytWX6cWVIzlQvBUjOVC8KgySpH5anQA/WtK3XTnfmQY5+rb72w41Hi/dk7C0dlIxJWo4rcvIf"
      "BkSFPjl0MoeqZOQF0edLLGvUZnxJT26YiVDcDCEdPuquVwwt+D2QxCK1wccAapDzNb4RvmuwAAABcGKQEJgIoABwsBAAEjAwEB+6gAEAAA"
      "DIDqCgHGRF6LAAA= | base64 -d")};
  ASSERT_EQ(bytes.Data.size(), 245u);
  Open(bytes, ArchiveOpenResult::Damaged);
}

// A CAB whose first member fails to read (a damaged data block, found by
// the fuzzer): libarchive crashed when its handle was asked for the next
// member after that; every member now reads or fails on its own.
TEST(LibArchive, MembersAfterAFailedReadInACab) {
  Bytes bytes{Shell(std::string("echo ") +
      "TVNDRgAAAAB2BQAAAAAAACwAAAAAAAAAAwEBAAIAAAAAAAAAaAAAACEAAAAGAAAAAAAAAAAAmF2FSCAAdFxhLnR4dAAABQAABgAA"
      "AAAAmF2FSCAAdFxzdWJcTG9uZyBOYW1lLnR4dAB/FGppBgUGBWhlbGxvCnNvbWUgdGV4dCxzIG9tZSB0ZXh0LCBzb21lIHRleHQK"
      "c29tZSB0ZXh0LCBzb21lIHRleHQsIHNvbWUgdGV4dAo8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PEFOU0lfPDw8PDw8"
      "PDw8PDw8PDw8PDw8PDw8PDw8LCBzb21lIHRleHQsIHNvbWUgdGV4dApzb21lIHRleHQsIHNvbWUgdGV4dCwgc29tZSB0ZXh0CnJv"
      "bWUgdGV4dCwgc29rZSB0ZXh0CnNvbWUgdGV4dAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAsIHNvbWUgdGV4dAo="
      " | base64 -d")};
  ASSERT_EQ(bytes.Data.size(), 2432u);
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), 2u);
  for (int pass = 0; pass < 2; ++pass)
    for (const Placed& p : members) {
      MemberError error;
      Content(*archive, p.Entry->Member, error);
      EXPECT_EQ(int(error), int(MemberError::Damaged));
    }
}

}  // namespace
