// The ISO 9660 reader on images made by genisoimage, with isoinfo as the
// oracle: every directory that `isoinfo -l` lists is listed by the reader
// in the same order with the same names (as DOS shows them), sizes, dates,
// extents and flags, the label is the volume identifier, and file contents
// are those `isoinfo -x` extracts. Joliet and Rock Ridge trees are made
// beside the plain one and must not show.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/iso_disc.h"
#include "platform/iso/iso_volume.h"

namespace {

using iso_disc::Difference;

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Image {
  std::string Path;
  std::vector<uint8_t> Bytes;
};

bool ReadImage(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Image& image = *static_cast<Image*>(context);
  if (offset > image.Bytes.size() || count > image.Bytes.size() - offset) {
    ADD_FAILURE() << "read outside the image at " << offset;
    return false;
  }
  memcpy(buffer, image.Bytes.data() + offset, count);
  return true;
}

// A temporary tree of files to make an image of.
class Tree {
 public:
  Tree() {
    char pattern[] = "/tmp/lupor-iso-XXXXXX";
    root_ = mkdtemp(pattern);
    mkdir((root_ + "/t").c_str(), 0755);
  }
  ~Tree() { Run("rm -rf " + Quote(root_)); }
  const std::string& Root() const { return root_; }
  std::string Files() const { return root_ + "/t"; }

  void Dir(const std::string& path) { mkdir((Files() + "/" + path).c_str(), 0755); }
  // A file whose content and modification time (seconds since 1970) are given.
  void File(const std::string& path, const std::string& content, time_t when = 1600000000) {
    std::string full = Files() + "/" + path;
    FILE* f = fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr) << full;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    struct timeval times[2] = {{when, 0}, {when, 0}};
    utimes(full.c_str(), times);
  }

  // Runs genisoimage on the tree with `options`, with local time `tz`.
  Image Make(const std::string& options, const std::string& tz = "UTC0") {
    Image image{root_ + "/x.iso", {}};
    Run("TZ=" + Quote(tz) + " " LUPOR_GENISOIMAGE " -quiet " + options + " -o " + Quote(image.Path) + " " +
        Quote(Files()) + " 2>&1");
    FILE* f = fopen(image.Path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return image;
    fseek(f, 0, SEEK_END);
    image.Bytes.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    EXPECT_EQ(fread(image.Bytes.data(), 1, image.Bytes.size(), f), image.Bytes.size());
    fclose(f);
    return image;
  }

 private:
  std::string root_;
};

// One line of `isoinfo -l`.
struct Listed {
  bool Directory;
  uint64_t Size;
  int Year, Month, Day;
  uint32_t Extent;
  unsigned Flags;
  std::string Name;  // as recorded: "A.TXT;1", "." and ".."
};

struct Listing {
  std::string Path;  // "/" or "/DIR/SUB/"
  std::vector<Listed> Entries;
};

std::vector<Listing> IsoinfoListing(const Image& image) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<Listing> listings;
  std::string text = Run(LUPOR_ISOINFO " -l -i " + Quote(image.Path));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string heading = "Directory listing of ";
    if (line.compare(0, heading.size(), heading) == 0) {
      listings.push_back({line.substr(heading.size()), {}});
      continue;
    }
    if (line.size() < 10 || listings.empty()) continue;
    Listed e;
    char perms[16], month[8];
    unsigned long long size;
    int used = 0, a, b, c;
    if (sscanf(line.c_str(), "%15s %d %d %d %llu %7s %d %d [ %u %x]  %n", perms, &a, &b, &c, &size, month, &e.Day,
               &e.Year, &e.Extent, &e.Flags, &used) != 10 || used == 0) {
      ADD_FAILURE() << "unread isoinfo line: " << line;
      continue;
    }
    e.Directory = perms[0] == 'd';
    e.Size = size;
    e.Month = 0;
    for (int m = 0; m < 12; ++m)
      if (strcmp(month, kMonths[m]) == 0) e.Month = m + 1;
    e.Name = line.substr(size_t(used));
    while (!e.Name.empty() && e.Name.back() == ' ') e.Name.pop_back();
    listings.back().Entries.push_back(e);
  }
  return listings;
}

// The name DOS shows for a recorded one: the version and a trailing dot
// dropped, base and extension cut to 8 and 3.
std::string DosName(const std::string& recorded) {
  std::string name = recorded.substr(0, recorded.find(';'));
  if (name == "." || name == "..") return name;
  if (!name.empty() && name.back() == '.') name.pop_back();
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  extension = extension.substr(0, extension.find('.'));
  return base.substr(0, 8) + (extension.empty() ? "" : "." + extension.substr(0, 3));
}

std::string NameOf(const IsoEntry& e) { return std::string(reinterpret_cast<const char*>(e.Name), e.NameLength); }

// "/DIR/SUB/" as the reader's path "DIR\SUB".
std::string ReaderPath(const std::string& listed) {
  std::string path;
  for (size_t i = 1; i < listed.size(); ++i) path += listed[i] == '/' ? '\\' : listed[i];
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string Content(IsoVolume& volume, const IsoEntry& e) {
  IsoFileCursor file;
  IsoOpenFile(volume, e, file);
  std::string content;
  uint8_t buffer[3000];
  int32_t n;
  while ((n = IsoReadFile(volume, file, buffer, sizeof buffer)) > 0)
    content.append(reinterpret_cast<char*>(buffer), size_t(n));
  if (n < 0) content += "<error>";
  return content;
}

// Compares every directory of the image with isoinfo's listing and the
// contents of up to `contents` files with isoinfo's extraction. Returns
// the reader's entries (label and dots left out) by DOS path.
std::vector<std::pair<std::string, IsoEntry>> CheckAgainstIsoinfo(Image& image, size_t contents = 40) {
  std::vector<std::pair<std::string, IsoEntry>> all;
  IsoVolume volume;
  EXPECT_EQ(IsoOpenVolume(volume, ReadImage, &image, image.Bytes.size()), IsoOpenResult::Ok);
  std::vector<Listing> listings = IsoinfoListing(image);
  EXPECT_FALSE(listings.empty());
  size_t extracted = 0;
  for (const Listing& listing : listings) {
    std::string path = ReaderPath(listing.Path);
    IsoEntry directory;
    if (IsoFindPath(volume, reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), directory) !=
        IsoFindResult::Found) {
      ADD_FAILURE() << "not found: " << listing.Path;
      continue;
    }
    IsoDirectoryCursor cursor;
    IsoOpenDirectory(volume, directory, cursor);
    std::vector<IsoEntry> shown;
    IsoEntry e;
    while (IsoNextEntry(volume, cursor, e) && shown.size() < 100000)
      if (!(e.Attributes & 0x08)) shown.push_back(e);
    std::vector<Listed> want;
    for (const Listed& l : listing.Entries)
      if (!(path.empty() && (l.Name == "." || l.Name == ".."))) want.push_back(l);
    EXPECT_EQ(shown.size(), want.size()) << listing.Path;
    if (shown.size() != want.size()) continue;
    for (size_t i = 0; i < want.size(); ++i) {
      const Listed& l = want[i];
      const IsoEntry& got = shown[i];
      std::string where = listing.Path + l.Name;
      EXPECT_EQ(NameOf(got), DosName(l.Name)) << where;
      EXPECT_EQ(bool(got.Attributes & 0x10), l.Directory) << where;
      EXPECT_EQ(bool(got.Attributes & 0x02), bool(l.Flags & 1)) << where;
      EXPECT_EQ(bool(got.Attributes & 0x01), !l.Directory) << where;
      EXPECT_EQ(l.Directory ? uint64_t(got.ExtentBytes) : got.Size, l.Size) << where;
      EXPECT_EQ(got.Extent, l.Extent) << where;
      EXPECT_EQ(1980 + (got.Date >> 9), l.Year) << where;
      EXPECT_EQ((got.Date >> 5) & 15, l.Month) << where;
      EXPECT_EQ(got.Date & 31, l.Day) << where;
      if (l.Name == "." || l.Name == "..") continue;
      all.push_back({path.empty() ? NameOf(got) : path + "\\" + NameOf(got), got});
      if (l.Directory || extracted >= contents) continue;
      ++extracted;
      std::string want = Run(LUPOR_ISOINFO " -i " + Quote(image.Path) + " -x " + Quote(listing.Path + l.Name));
      EXPECT_EQ(Difference(Content(volume, got), want), "") << where;
    }
  }
  return all;
}

std::string Label(const Image& image) {
  IsoVolume volume;
  Image copy = image;
  EXPECT_EQ(IsoOpenVolume(volume, ReadImage, &copy, copy.Bytes.size()), IsoOpenResult::Ok);
  std::string label(reinterpret_cast<const char*>(volume.Label), 11);
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// A tree with what the names of the levels differ in: long names, names
// without extension, lower case, several dots, hidden files, and a file
// of a few blocks.
void MakeMixedTree(Tree& tree) {
  tree.File("readme", "no extension\n");
  tree.File("a.txt", "a\n", 1300000000);
  tree.File("LongFileNameHere.text", "long\n");
  tree.File("two.dots.c", "dots\n");
  tree.File("secret.txt", "hidden\n");
  std::string big;
  for (int i = 0; i < 7000; ++i) big += char('A' + i % 26 + (i / 2048));
  tree.File("big.bin", big);
  tree.Dir("docs");
  tree.Dir("docs/inner");
  tree.File("docs/inner/deep.txt", "deep\n");
  tree.Dir("docs/empty");
  tree.File("docs/zeta.doc", "");
}

TEST(IsoOracle, ImagesOfEachLevelWithAndWithoutJolietAndRockRidge) {
  struct Case {
    const char* Options;
    std::vector<std::string> Want;  // DOS paths of the reader's entries, in listing order
  };
  const Case cases[] = {
      {"-V 'MY DISC LABEL' -hidden secret.txt",
       {"A.TXT", "BIG.BIN", "DOCS", "LONGFILE.TEX", "README", "SECRET.TXT", "TWO_DOTS.C", "DOCS\\EMPTY", "DOCS\\INNER",
        "DOCS\\ZETA.DOC", "DOCS\\INNER\\DEEP.TXT"}},
      {"-iso-level 2 -V 'MY DISC LABEL' -hidden secret.txt",
       {"A.TXT", "BIG.BIN", "DOCS", "LONGFILE.TEX", "README", "SECRET.TXT", "TWO_DOTS.C", "DOCS\\EMPTY", "DOCS\\INNER",
        "DOCS\\ZETA.DOC", "DOCS\\INNER\\DEEP.TXT"}},
      {"-J -R -V 'MY DISC LABEL' -hidden secret.txt",
       {"A.TXT", "BIG.BIN", "DOCS", "LONGFILE.TEX", "README", "SECRET.TXT", "TWO_DOTS.C", "DOCS\\EMPTY", "DOCS\\INNER",
        "DOCS\\ZETA.DOC", "DOCS\\INNER\\DEEP.TXT"}},
      {"-iso-level 2 -J -R -V 'MY DISC LABEL' -hidden secret.txt",
       {"A.TXT", "BIG.BIN", "DOCS", "LONGFILE.TEX", "README", "SECRET.TXT", "TWO_DOTS.C", "DOCS\\EMPTY", "DOCS\\INNER",
        "DOCS\\ZETA.DOC", "DOCS\\INNER\\DEEP.TXT"}},
  };
  for (const Case& c : cases) {
    Tree tree;
    MakeMixedTree(tree);
    Image image = tree.Make(c.Options);
    SCOPED_TRACE(c.Options);
    std::vector<std::string> paths;
    for (const auto& found : CheckAgainstIsoinfo(image)) {
      paths.push_back(found.first);
      if (found.first == "SECRET.TXT") {
        EXPECT_EQ(found.second.Attributes, 0x03);
      }
    }
    EXPECT_EQ(paths, c.Want);
    EXPECT_EQ(Label(image), "MY DISC LAB");
  }
}

TEST(IsoOracle, StampIsTheRecordedLocalTime) {
  // 2020-09-13 12:26:40 UTC, recorded at UTC+2 and at UTC-5:30.
  struct Case {
    const char* Tz;
    uint16_t Date, Time;
  };
  const Case cases[] = {
      {"UTC0", uint16_t(40 << 9 | 9 << 5 | 13), uint16_t(12 << 11 | 26 << 5 | 20)},
      {"XXX-2", uint16_t(40 << 9 | 9 << 5 | 13), uint16_t(14 << 11 | 26 << 5 | 20)},
      {"YYY+5:30", uint16_t(40 << 9 | 9 << 5 | 13), uint16_t(6 << 11 | 56 << 5 | 20)},
  };
  for (const Case& c : cases) {
    Tree tree;
    tree.File("when.txt", "x", 1600000000);
    Image image = tree.Make("", c.Tz);
    auto found = CheckAgainstIsoinfo(image);
    ASSERT_EQ(found.size(), 1u) << c.Tz;
    EXPECT_EQ(found[0].second.Date, c.Date) << c.Tz;
    EXPECT_EQ(found[0].second.Time, c.Time) << c.Tz;
  }
}

TEST(IsoOracle, DeepTreesAndManyFiles) {
  // Eleven levels: with Rock Ridge genisoimage moves what lies below the
  // eighth into RR_MOVED and leaves an empty file of the moved
  // directory's name in its place, which is what DOS sees; with -D the
  // tree stays as it is.
  struct Case {
    const char* Options;
    size_t Entries;
  };
  for (const Case& c : {Case{"-R", 24}, Case{"-D -iso-level 2", 22}}) {
    Tree tree;
    std::string path;
    for (int level = 0; level < 11; ++level) {
      path += (level ? "/d" : "d") + std::to_string(level);
      tree.Dir(path);
      tree.File(path + "/f" + std::to_string(level) + ".txt", "level " + std::to_string(level) + "\n");
    }
    Image image = tree.Make(c.Options);
    SCOPED_TRACE(c.Options);
    EXPECT_EQ(CheckAgainstIsoinfo(image).size(), c.Entries);
  }
  // A directory of many blocks, and names that differ only past their
  // eighth character.
  Tree tree;
  tree.Dir("many");
  for (int i = 0; i < 600; ++i) tree.File("many/file" + std::to_string(i) + ".txt", std::to_string(i));
  for (int i = 0; i < 3; ++i) tree.File("longname" + std::to_string(i) + ".dat", std::to_string(i));
  Image image = tree.Make("-iso-level 2");
  auto found = CheckAgainstIsoinfo(image, 20);
  ASSERT_EQ(found.size(), 604u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(found[size_t(i)].first, "LONGNAME.DAT");
}

}  // namespace
