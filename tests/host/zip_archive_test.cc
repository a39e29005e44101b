// The ZIP reader: archives made by zip and Python's zipfile listed as
// zipinfo lists them and read as unzip extracts them, and archives written
// here byte by byte for what the tools do not make (hostile names and
// sizes, damaged directories, overlapping members).
#include "platform/archive/zip_archive.h"

#include <zlib.h>

#include <map>

#include "gtest/gtest.h"
#include "host/archive_support.h"
#include "host/host_fixture.h"

using namespace archivetest;

namespace {

constexpr PackedStamp kImplied = (20u << 25 | 6u << 21 | 15u << 16 | 12u << 11);

std::string Le16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }
std::string Le64(uint64_t v) { return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32)); }

std::string RawDeflate(const std::string& data) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint32_t Crc(const std::string& data) { return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))); }

// A member as written by MakeZip: its content is stored, or deflated with
// Method 8; every field can be made to lie.
struct Member {
  std::string Name;
  std::string Content;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint8_t Host = 0;
  uint32_t External = 0x20;
  uint16_t Time = 0x6000, Date = 0x5A21;
  int64_t Size = -1;        // declared; -1: the content's
  int64_t Compressed = -1;  // declared; -1: the data's
  int64_t Crc = -1;         // -1: the content's
  int64_t Offset = -1;      // of the local header; -1: where it is written
  bool Zip64 = false;       // sizes and offset in a ZIP64 field
  bool Raw = false;         // the content is written as it is, whatever the method
};

struct ZipLayout {
  bool Zip64End = false;          // ZIP64 end record and locator
  int64_t DirectoryOffset = -1;   // declared; -1: the real one
  int64_t DirectoryBytes = -1;
  std::string Comment;
};

std::string MakeZip(const std::vector<Member>& members, const ZipLayout& layout = {}) {
  std::string out, directory;
  for (const Member& m : members) {
    std::string data = m.Method == 8 && !m.Raw ? RawDeflate(m.Content) : m.Content;
    uint64_t size = m.Size < 0 ? m.Content.size() : uint64_t(m.Size);
    uint64_t compressed = m.Compressed < 0 ? data.size() : uint64_t(m.Compressed);
    uint32_t crc = m.Crc < 0 ? Crc(m.Content) : uint32_t(m.Crc);
    uint64_t offset = m.Offset < 0 ? out.size() : uint64_t(m.Offset);
    std::string common = Le16(20) + Le16(m.Flags) + Le16(m.Method) + Le16(m.Time) + Le16(m.Date) + Le32(crc);
    std::string sizes = m.Zip64 ? Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) : Le32(uint32_t(compressed)) + Le32(uint32_t(size));
    std::string extra = m.Zip64 ? Le16(1) + Le16(24) + Le64(size) + Le64(compressed) + Le64(offset) : "";
    std::string localExtra = m.Zip64 ? Le16(1) + Le16(16) + Le64(size) + Le64(compressed) : "";
    out += "PK\3\4" + common + sizes + Le16(m.Name.size()) + Le16(localExtra.size()) + m.Name + localExtra + data;
    directory += "PK\1\2" + Le16(uint32_t(m.Host) << 8 | 20) + common + sizes + Le16(m.Name.size()) +
                 Le16(extra.size()) + Le16(0) + Le16(0) + Le16(0) + Le32(m.External) +
                 Le32(m.Zip64 ? 0xFFFFFFFF : uint32_t(offset)) + m.Name + extra;
  }
  uint64_t start = layout.DirectoryOffset < 0 ? out.size() : uint64_t(layout.DirectoryOffset);
  uint64_t bytes = layout.DirectoryBytes < 0 ? directory.size() : uint64_t(layout.DirectoryBytes);
  out += directory;
  if (layout.Zip64End) {
    uint64_t record = out.size();
    out += "PK\6\6" + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(members.size()) +
           Le64(members.size()) + Le64(bytes) + Le64(start);
    out += "PK\6\7" + Le32(0) + Le64(record) + Le32(1);
    out += "PK\5\6" + Le16(0) + Le16(0) + Le16(0xFFFF) + Le16(0xFFFF) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF);
  } else {
    out += "PK\5\6" + Le16(0) + Le16(0) + Le16(members.size()) + Le16(members.size()) + Le32(uint32_t(bytes)) +
           Le32(uint32_t(start));
  }
  return out + Le16(layout.Comment.size()) + layout.Comment;
}

std::unique_ptr<Archive> Open(Bytes& bytes, ArchiveOpenResult expected = ArchiveOpenResult::Ok) {
  ArchiveOpenResult result;
  std::unique_ptr<Archive> archive = OpenArchive(bytes.Source(), kImplied, result);
  EXPECT_EQ(int(result), int(expected));
  EXPECT_EQ(archive != nullptr, expected == ArchiveOpenResult::Ok);
  EXPECT_EQ(bytes.OutsideReads, 0);
  return archive;
}

// The listing that zipinfo gives of an archive: per member its name, size
// and DOS stamp, in central directory order.
struct Listed {
  std::string Name;
  uint64_t Size;
  std::string Stamp;
};

std::vector<Listed> Zipinfo(const std::string& zip) {
  std::vector<Listed> listed;
  for (const std::string& line : Lines(Shell("zipinfo -T -s '" + zip + "'"))) {
    // "-rw-r--r--  3.0 unx        6 tx stor 20261224.083926 t/a.txt"
    char perms[16], version[8], host[8], type[8], method[8], stamp[20];
    unsigned long long size;
    int used = 0;
    if (sscanf(line.c_str(), "%15s %7s %7s %llu %7s %7s %19s %n", perms, version, host, &size, type, method, stamp,
               &used) != 7 || used == 0 || strlen(stamp) != 15 || stamp[8] != '.')
      continue;
    std::string name = line.substr(size_t(used));
    if (!name.empty() && name.back() == '/') name.pop_back();
    listed.push_back({name, size, stamp});
  }
  return listed;
}

// Checks an archive made by a tool against zipinfo and unzip -p.
void CheckAgainstTools(const std::string& zip) {
  Bytes bytes{hosttest::ReadBytes(zip)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->Notes().Any());
  std::vector<Listed> listed = Zipinfo(zip);
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), listed.size());
  ASSERT_FALSE(listed.empty());
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i].Name);
    EXPECT_EQ(members[i].Path, listed[i].Name);
    EXPECT_EQ(members[i].Entry->Size, listed[i].Size);
    EXPECT_EQ(StampText(members[i].Entry->Stamp), listed[i].Stamp);
    if (members[i].Entry->Directory != kNoArchiveDirectory) continue;
    MemberError error;
    std::string content = Content(*archive, members[i].Entry->Member, error);
    EXPECT_EQ(int(error), int(MemberError::None));
    EXPECT_EQ(content, Shell("unzip -p '" + zip + "' '" + listed[i].Name + "'"));
  }
}

class ZipByTools : public ::testing::TestWithParam<const char*> {};

// Each case is a shell command run in a directory holding the tree t/
// (files in three levels, a long name, an empty file, 300 KiB that
// deflate well); it makes x.zip there. zip runs with -X: its extended
// time field would make zipinfo show that time in place of the DOS stamp,
// which is the member's own here.
TEST_P(ZipByTools, ListsAsZipinfoAndReadsAsUnzip) {
  hosttest::TempTree tree;
  tree.Dir("t");
  tree.Dir("t/sub");
  tree.Dir("t/sub/deeper");
  tree.File("t/a.txt", "hello\n");
  tree.File("t/empty", "");
  tree.File("t/sub/Long File Name.html", "<p>long</p>\n");
  tree.File("t/sub/\xC3\x84rger.txt", "umlaut\n");  // "Ärger.txt"
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) big += "line " + std::to_string(i % 977) + " of text\n";
  tree.File("t/sub/deeper/big.log", big);
  hosttest::SetModificationTime(tree.Path("t/a.txt"), 1994, 3, 15, 13, 47, 31);
  tree.File("make.py", R"(import sys, zipfile, os
mode = sys.argv[1]
method = zipfile.ZIP_STORED if mode == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile("x.zip", "w", method) as z:
    for root, dirs, files in os.walk("t"):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(root, f)
            if mode == "zip64":
                info = zipfile.ZipInfo.from_file(path)
                info.compress_type = method
                with open(path, "rb") as src, z.open(info, "w", force_zip64=True) as dst:
                    dst.write(src.read())
            else:
                z.write(path)
)");
  Shell("cd '" + tree.Root() + "' && " + GetParam() + " >/dev/null");
  CheckAgainstTools(tree.Path("x.zip"));
}

INSTANTIATE_TEST_SUITE_P(Makers, ZipByTools,
                         ::testing::Values("zip -q -r -X x.zip t",             // directories recorded
                                           "zip -q -r -X -D x.zip t",          // directories implied
                                           "zip -q -r -X -0 x.zip t",          // stored
                                           "python3 make.py stored",
                                           "python3 make.py deflated",
                                           "python3 make.py zip64"));

// ZIP64: sizes and offsets in the ZIP64 field, the directory found through
// the ZIP64 end record, as zipinfo reads it.
TEST(ZipArchive, Zip64RecordsAsZipinfoReadsThem) {
  hosttest::TempTree tree;
  std::vector<Member> members(2);
  members[0].Name = "first.txt";
  members[0].Content = "one\n";
  members[0].Zip64 = true;
  members[1].Name = "dir/second.txt";
  members[1].Content = std::string(5000, 'z');
  members[1].Method = 8;
  members[1].Zip64 = true;
  ZipLayout layout;
  layout.Zip64End = true;
  layout.Comment = "a comment";
  std::string zip = tree.File("x.zip", MakeZip(members, layout));
  CheckAgainstTools(zip);
}

// Attributes: DOS ones where the maker's host keeps them, derived as for a
// host file elsewhere; the volume label bit never, the directory bit
// exactly on directories. Written by Python's zipfile.
TEST(ZipArchive, AttributesFromTheHostThatMadeTheMember) {
  struct Case {
    const char* Name;
    int Host;
    uint32_t External;
    uint8_t Expected;
  } cases[] = {
      {"dos-rhsa.txt", 0, 0x27, 0x27},
      {"dos-plain.txt", 0, 0x00, 0x00},
      {"dosdir/", 0, 0x12, 0x12},
      {"label.txt", 0, 0x28, 0x20},
      {"attrdir", 0, 0x10, 0x10},
      {"hpfs.txt", 6, 0x21, 0x21},
      {"ntfs.txt", 10, 0x01, 0x01},
      {"vfat.txt", 14, 0x06, 0x06},
      {"unix-ro.txt", 3, 0100444u << 16, 0x21},
      {"unix-rw.txt", 3, 0100644u << 16 | 0x01, 0x20},
      {".profile", 3, 0100644u << 16, 0x22},
      {"unixdir", 3, 0040755u << 16, 0x10},
      {"osx-ro.txt", 19, 0100400u << 16, 0x21},
      {"mvs.txt", 11, 0x27, 0x20},
      {"nomode.txt", 3, 0, 0x20},
  };
  hosttest::TempTree tree;
  std::string script = "import zipfile\nwith zipfile.ZipFile('x.zip', 'w') as z:\n";
  for (const Case& c : cases)
    script += "    i = zipfile.ZipInfo('" + std::string(c.Name) + "', (2001, 2, 3, 4, 5, 6))\n    i.create_system = " +
              std::to_string(c.Host) + "\n    i.external_attr = " + std::to_string(c.External) +
              "\n    z.writestr(i, b'')\n";
  tree.File("make.py", script);
  Shell("cd '" + tree.Root() + "' && python3 make.py");
  Bytes bytes{hosttest::ReadBytes(tree.Path("x.zip"))};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  std::vector<Placed> members = Members(*archive);
  ASSERT_EQ(members.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(int(members[i].Entry->Attributes), int(cases[i].Expected));
    EXPECT_EQ(members[i].Entry->Directory != kNoArchiveDirectory, (cases[i].Expected & kAttrDirectory) != 0);
    EXPECT_EQ(StampText(members[i].Entry->Stamp), "20010203.040506");
  }
}

// Names: the 8.3 view of every kind of recorded name, separators and drives
// of DOS writers, implied directories, and the names that cannot be placed.
TEST(ZipArchive, NamesAsTheTreeShowsThem) {
  std::string deep;
  for (uint32_t i = 0; i <= kArchiveMostDepth; ++i) deep += "d/";
  const char* names[] = {
      "readme.txt", "Long File Name.html", "a/b/c.txt", "/abs/x.txt", "C:\\dos\\y.txt", "win\\back.txt",
      "con", "nul.txt", "ctl\x01x.txt", "x\x84.txt", "dup.txt", "DUP.TXT", "./dot/./z.txt", "a//b/d.txt",
      "../evil.txt", "a/../../b.txt", "", "/", "deep", "lpt1.doc",
  };
  std::vector<Member> members;
  for (const char* name : names) {
    Member m;
    m.Name = strcmp(name, "deep") == 0 ? deep + "x" : name;
    members.push_back(m);
  }
  Member utf8;
  utf8.Name = "\xC3\xA4rger.txt";  // "ärger.txt" under the UTF-8 flag
  utf8.Flags = 0x0800;
  members.push_back(utf8);
  utf8.Name = "\xE2\x82\xAC.txt";  // a euro sign, which code page 437 lacks
  members.push_back(utf8);
  utf8.Name = "bad\xC3.txt";  // not UTF-8 at all
  members.push_back(utf8);
  Member unix;
  unix.Name = "\xC3\xB6l.txt";  // "öl.txt" by a Unix maker without the flag
  unix.Host = 3;
  members.push_back(unix);
  unix.Name = "\x94l2.txt";  // "öl2.txt" in code page 437: no UTF-8, so read as such
  members.push_back(unix);
  Member dos = unix;
  dos.Name = "\xC3\xB6l3.txt";  // the same bytes as the first, by a DOS maker: code page 437
  dos.Host = 0;
  members.push_back(dos);
  Bytes bytes{MakeZip(members)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  std::vector<std::string> shown;
  for (const Placed& p : Tree(*archive)) shown.push_back(p.DosPath);
  std::vector<std::string> expected = {
      "README.TXT", "LONGFI~1.HTM", "A", "A\\B", "A\\B\\C.TXT", "A\\B\\D.TXT", "ABS", "ABS\\X.TXT", "DOS",
      "DOS\\Y.TXT", "WIN", "WIN\\BACK.TXT", "CON~1", "NUL~1.TXT", "CTL_X~1.TXT", "X\x8E.TXT", "DUP.TXT",
      "DUP~1.TXT", "DOT", "DOT\\Z.TXT", "LPT1~1.DOC", "\x8ERGER.TXT", "_~1.TXT", "BAD_~1.TXT",
      "\x99L.TXT", "\x99L2.TXT", "\xC3\xB6L3.TXT",
  };
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(archive->Notes().ClimbingNames, 2u);
  EXPECT_EQ(archive->Notes().EmptyNames, 2u);
  EXPECT_EQ(archive->Notes().TooDeep, 1u);
  const ArchiveEntry* implied = archive->Find("a\\b");
  ASSERT_TRUE(implied);
  EXPECT_EQ(int(implied->Attributes), int(kAttrDirectory));
  EXPECT_EQ(implied->Stamp, kImplied);
  EXPECT_EQ(implied->Member, kNoArchiveMember);
  ASSERT_TRUE(archive->Find("A\\B\\C.TXT"));
  EXPECT_EQ(archive->Find("a\\b\\c.txt")->LongName, "c.txt");
  EXPECT_FALSE(archive->Find("A\\C.TXT"));
  EXPECT_FALSE(archive->Find("README.TXT\\X"));
  EXPECT_FALSE(archive->Find(""));
}

// The Info-ZIP Unicode path field names the member when its CRC matches
// the recorded name; a stale one is passed over.
TEST(ZipArchive, UnicodePathFieldWhenItMatchesTheName) {
  for (bool matches : {true, false}) {
    std::string name = "Apfel.txt";
    std::string unicode = "\xC3\x84pfel.txt";  // "Äpfel.txt"
    std::string field = std::string("\x01") + Le32(matches ? Crc(name) : Crc(name) + 1) + unicode;
    std::string zip = MakeZip({Member{name, "x"}});
    // The field goes into the central record (after the name), and the
    // lengths that follow it grow.
    size_t record = zip.find("PK\1\2");
    std::string extra = Le16(0x7075) + Le16(field.size()) + field;
    zip[record + 30] = char(extra.size());
    zip.insert(record + 46 + name.size(), extra);
    size_t end = zip.find("PK\5\6");
    std::string size = Le32(uint32_t(end - record));
    zip.replace(end + 12, 4, size);
    Bytes bytes{zip};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Entries(0).size(), 1u);
    EXPECT_EQ(archive->Entries(0)[0].DosName, matches ? "\x8ePFEL.TXT" : "APFEL.TXT");
  }
}

// A directory recorded after its members implied it takes the record's
// attributes and stamp, and keeps its place; a second record changes nothing.
TEST(ZipArchive, RecordedDirectoryAfterItsMembers) {
  std::vector<Member> members(4);
  members[0].Name = "first.txt";
  members[1].Name = "d/x.txt";
  members[2].Name = "d/";
  members[2].External = 0x12;
  members[2].Date = 0x1C21;  // 1994-01-01
  members[3].Name = "d/";
  members[3].External = 0x14;
  Bytes bytes{MakeZip(members)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  const std::vector<ArchiveEntry>& root = archive->Entries(0);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[1].DosName, "D");
  EXPECT_EQ(int(root[1].Attributes), 0x12);
  EXPECT_EQ(root[1].Stamp >> 16, 0x1C21u);
  EXPECT_EQ(root[1].Member, 2u);
  EXPECT_EQ(archive->Entries(root[1].Directory).size(), 1u);
}

// Contents that must not be trusted: each read ends with what the member
// can honestly give and a failure that says why.
TEST(ZipArchive, HostileContentEndsCleanly) {
  std::string zeros(10 << 20, '\0');
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "text " + std::to_string(i) + "\n";
  struct Case {
    const char* What;
    Member Setup;
    size_t Delivered;  // bytes read before the end or the failure; kSomePart: fewer than all
    MemberError Error;
  };
  constexpr size_t kSomePart = SIZE_MAX;
  auto member = [](std::string content, uint16_t method) {
    Member m;
    m.Name = "m.bin";
    m.Content = std::move(content);
    m.Method = method;
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"deflated", member(text, 8), text.size(), MemberError::None});
  cases.push_back({"stored", member(text, 0), text.size(), MemberError::None});
  Member lying = member(zeros, 8);
  lying.Size = 1000;
  lying.Crc = Crc(std::string(1000, '\0'));
  cases.push_back({"declared shorter than it inflates", lying, 1000, MemberError::Damaged});
  Member huge = member(zeros, 8);
  huge.Size = int64_t(1) << 62;
  huge.Zip64 = true;
  cases.push_back({"declared 2^62 bytes", huge, 0, MemberError::Implausible});
  Member longer = member(text, 8);
  longer.Size = int64_t(text.size()) + 100;
  cases.push_back({"declared longer than it inflates", longer, text.size(), MemberError::Damaged});
  Member crc = member(text, 8);
  crc.Crc = Crc(text) ^ 1;
  cases.push_back({"wrong CRC", crc, text.size(), MemberError::Damaged});
  Member cut = member(text, 8);
  cut.Compressed = int64_t(RawDeflate(text).size()) / 2;
  cases.push_back({"compressed data cut short", cut, kSomePart, MemberError::Damaged});
  Member storedSizes = member(text, 0);
  storedSizes.Size = 10;
  cases.push_back({"stored sizes differ", storedSizes, 0, MemberError::Implausible});
  Member bzip = member(text, 12);
  cases.push_back({"bzip2", bzip, 0, MemberError::Unsupported});
  Member encrypted = member(text, 8);
  encrypted.Flags = 1;
  cases.push_back({"encrypted", encrypted, 0, MemberError::Encrypted});
  Member away = member(text, 0);
  away.Offset = int64_t(1) << 40;
  away.Zip64 = true;
  cases.push_back({"local header past the end", away, 0, MemberError::Damaged});
  Member garbage = member("not deflate data at all, just text", 0);
  garbage.Method = 8;
  garbage.Raw = true;
  garbage.Size = 100;
  cases.push_back({"not a deflate stream", garbage, 0, MemberError::Damaged});
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes bytes{MakeZip({c.Setup})};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    for (size_t block : {size_t(1) << 16, size_t(7)}) {
      if (block == 7 && c.Setup.Content.size() > 100000) continue;
      MemberError error;
      std::string content = Content(*archive, 0, error, block);
      if (c.Delivered == kSomePart)
        EXPECT_LT(content.size(), c.Setup.Content.size());
      else
        EXPECT_EQ(content.size(), c.Delivered);
      EXPECT_TRUE(content == c.Setup.Content.substr(0, content.size())) << "not the member's first bytes";
      EXPECT_EQ(int(error), int(c.Error));
    }
    EXPECT_EQ(bytes.OutsideReads, 0);
  }
}

// Members whose data share bytes (the overlapping kind of zip bomb) are
// listed and refuse to read; a member beside them reads.
TEST(ZipArchive, OverlappingMembersRefuseToRead) {
  std::vector<Member> members(3);
  members[0].Name = "own.txt";
  members[0].Content = "mine";
  members[1].Name = "kernel.txt";
  members[1].Content = std::string(4000, 'k');
  members[1].Method = 8;
  members[2] = members[1];
  members[2].Name = "again.txt";
  std::string zip = MakeZip(members);
  // The third member's record points at the second's header.
  size_t third = zip.rfind("PK\1\2");
  size_t second = zip.find("PK\3\4", 1);
  zip.replace(third + 42, 4, Le32(uint32_t(second)));
  Bytes bytes{zip};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries(0).size(), 3u);
  MemberError error;
  EXPECT_EQ(Content(*archive, 0, error), "mine");
  EXPECT_EQ(int(error), int(MemberError::None));
  for (uint32_t i : {1u, 2u}) {
    EXPECT_EQ(Content(*archive, i, error), "");
    EXPECT_EQ(int(error), int(MemberError::Overlapping));
  }
  EXPECT_EQ(Content(*archive, 7, error), "");
  EXPECT_EQ(int(error), int(MemberError::NotAFile));
}

// A directory of more members than the tree takes: what fits is listed,
// the rest counted, and memory stays bounded.
TEST(ZipArchive, MoreMembersThanTheTreeTakes) {
  std::vector<Member> members(kArchiveMostEntries + 10);
  for (size_t i = 0; i < members.size(); ++i) members[i].Name = "F" + std::to_string(i);
  Bytes bytes{MakeZip(members)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries(0).size(), kArchiveMostEntries);
  EXPECT_EQ(archive->Entries(0).back().DosName, "F" + std::to_string(kArchiveMostEntries - 1));
  EXPECT_TRUE(archive->Notes().TreeFull);
}

// A ZIP stored in a ZIP opens over a slice of the outer one; a deflated
// one is only a stream.
TEST(ZipArchive, ContainerStoredInAContainer) {
  std::vector<Member> inner(1);
  inner[0].Name = "INSTALL.EXE";
  inner[0].Content = std::string(3000, 'i');
  inner[0].Method = 8;
  std::vector<Member> outer(2);
  outer[0].Name = "DISKS/GAME1.ZIP";
  outer[0].Content = MakeZip(inner);
  outer[1] = outer[0];
  outer[1].Name = "DISKS/GAME2.ZIP";
  outer[1].Method = 8;
  Bytes bytes{MakeZip(outer)};
  std::unique_ptr<Archive> archive = Open(bytes);
  ASSERT_TRUE(archive);
  const ArchiveEntry* stored = archive->Find("DISKS\\GAME1.ZIP");
  const ArchiveEntry* deflated = archive->Find("DISKS\\GAME2.ZIP");
  ASSERT_TRUE(stored && deflated);
  uint64_t offset = 0, length = 0;
  EXPECT_FALSE(archive->StoredRange(deflated->Member, offset, length));
  ASSERT_TRUE(archive->StoredRange(stored->Member, offset, length));
  EXPECT_EQ(length, outer[0].Content.size());
  ArchiveSlice slice{bytes.Source(), offset, length};
  ArchiveOpenResult result;
  std::unique_ptr<Archive> nested = OpenArchive(SliceSource(slice), kImplied, result);
  ASSERT_TRUE(nested);
  const ArchiveEntry* install = nested->Find("INSTALL.EXE");
  ASSERT_TRUE(install);
  MemberError error;
  EXPECT_EQ(Content(*nested, install->Member, error), inner[0].Content);
  EXPECT_EQ(int(error), int(MemberError::None));
  EXPECT_EQ(bytes.OutsideReads, 0);
}

// Archives whose directory cannot be found or read whole.
TEST(ZipArchive, DamagedDirectories) {
  std::vector<Member> two(2);
  two[0].Name = "one.txt";
  two[1].Name = "two.txt";
  std::string good = MakeZip(two);
  {
    SCOPED_TRACE("directory past the end");
    ZipLayout layout;
    layout.DirectoryOffset = 1 << 30;
    Bytes bytes{MakeZip(two, layout)};
    Open(bytes, ArchiveOpenResult::Damaged);
  }
  {
    SCOPED_TRACE("declared longer than the file");
    ZipLayout layout;
    layout.DirectoryBytes = 0xFFFFFF00;
    Bytes bytes{MakeZip(two, layout)};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Entries(0).size(), 2u);
    EXPECT_FALSE(archive->Notes().ListCutShort);
  }
  {
    SCOPED_TRACE("fewer records than the end record counts");
    std::string zip = good;
    size_t end = zip.rfind("PK\5\6");
    zip[end + 10] = 3;
    Bytes bytes{zip};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Entries(0).size(), 2u);
    EXPECT_TRUE(archive->Notes().ListCutShort);
  }
  {
    SCOPED_TRACE("second record damaged");
    std::string zip = good;
    zip[zip.rfind("PK\1\2") + 3] = 'X';
    Bytes bytes{zip};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Entries(0).size(), 1u);
    EXPECT_EQ(archive->Entries(0)[0].DosName, "ONE.TXT");
    EXPECT_TRUE(archive->Notes().ListCutShort);
  }
  {
    SCOPED_TRACE("no end record");
    Bytes bytes{good.substr(0, good.size() - 10)};
    Open(bytes, ArchiveOpenResult::Damaged);
  }
  {
    SCOPED_TRACE("comment longer than the file");
    std::string zip = good;
    zip[zip.size() - 2] = 5;
    Bytes bytes{zip};
    Open(bytes, ArchiveOpenResult::Damaged);
  }
  {
    SCOPED_TRACE("a comment that holds a record's signature");
    ZipLayout layout;
    layout.Comment = std::string("PK\5\6 and what follows is no record");
    Bytes bytes{MakeZip(two, layout)};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Entries(0).size(), 2u);
  }
  {
    SCOPED_TRACE("the source fails");
    Bytes bytes{good};
    bytes.FailAfter = 1;
    Open(bytes, ArchiveOpenResult::Unreadable);
  }
  {
    SCOPED_TRACE("empty archive");
    Bytes bytes{MakeZip({})};
    std::unique_ptr<Archive> archive = Open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->Entries(0).empty());
    EXPECT_FALSE(archive->Notes().Any());
  }
}

// A container is told by its first bytes alone.
TEST(ArchiveKind, BySignature) {
  struct Case {
    std::string Head;
    ArchiveKind Kind;
  } cases[] = {
      {std::string("PK\3\4\x14\0\0\0", 8), ArchiveKind::Zip},
      {std::string("PK\5\6\0\0\0\0", 8), ArchiveKind::Zip},
      {std::string("7z\xBC\xAF\x27\x1C\0\4", 8), ArchiveKind::SevenZip},
      {std::string("MSCF\0\0\0\0", 8), ArchiveKind::Cab},
      {std::string("\x24\x9a-lh5-\x10", 8), ArchiveKind::Lzh},
      {std::string("\x24\x9a-lz4-\x10", 8), ArchiveKind::Lzh},
      {std::string("\0\x9a-lh5-\x10", 8), ArchiveKind::None},
      {std::string("MSCF\1\0\0\0", 8), ArchiveKind::None},
      {std::string("MZ\x90\0PK\3\4", 8), ArchiveKind::None},
      {"PK\3", ArchiveKind::None},
      {"PKZIP is a name", ArchiveKind::None},
      {"", ArchiveKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Head);
    EXPECT_EQ(int(ArchiveKindOf(reinterpret_cast<const uint8_t*>(c.Head.data()), c.Head.size())), int(c.Kind));
    Bytes bytes{c.Head};
    EXPECT_EQ(int(RecogniseArchive(bytes.Source())), int(c.Kind));
  }
  Bytes text{"just a text file that is named GAME.ZIP\n"};
  ArchiveOpenResult result;
  EXPECT_FALSE(OpenArchive(text.Source(), kImplied, result));
  EXPECT_EQ(int(result), int(ArchiveOpenResult::NotArchive));
}

}  // namespace
