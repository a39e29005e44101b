// The workers' search of a file's bytes (ahead::SearchFile, 64 KiB blocks)
// against the walk's own search of the same file (FileContainsText through
// the host's DOS services, its own block size) and against a plain search
// of the bytes folded one by one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "criteria/fold.h"
#include "host/host_fixture.h"
#include "platform/limits.h"
#include "platform/posix/drives.h"
#include "platform/posix/mounts.h"
#include "platform/posix/engine/search.h"
#include "search/content_search.h"
#include "settings/run_settings.h"

namespace {

using hosttest::TempTree;

std::string Folded(std::string text) {
  for (char& c : text) c = char(FoldChar(uint8_t(c)));
  return text;
}

// The answer: one of the patterns (folded already when `folded`) is in the
// bytes, folded one by one when `folded`.
bool PlainFind(const std::string& bytes, const std::vector<std::string>& patterns, bool folded) {
  std::string text = folded ? Folded(bytes) : bytes;
  for (const std::string& p : patterns)
    if (text.find(p) != std::string::npos) return true;
  return false;
}

// The workers' search of an open file: 1 found, 0 not, -1 not searched.
int8_t WorkersFind(int descriptor, const std::vector<std::string>& patterns, bool folded) {
  std::shared_ptr<const ahead::SearchPatterns> prepared = ahead::PreparePatterns(patterns, folded);
  EXPECT_TRUE(prepared);
  struct stat info;
  if (fstat(descriptor, &info) != 0) return -2;
  std::atomic<bool> stop{false};
  return ahead::SearchFile(descriptor, int64_t(info.st_size), prepared.get(), stop);
}

// A file whose bytes are replaced for every case, searched the workers' way.
class Scratch {
 public:
  explicit Scratch(const std::string& path) : descriptor_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_GE(descriptor_, 0) << path;
  }
  ~Scratch() { close(descriptor_); }
  int8_t Find(const std::string& bytes, const std::vector<std::string>& patterns, bool folded) {
    if (ftruncate(descriptor_, 0) != 0 || pwrite(descriptor_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
        lseek(descriptor_, 0, SEEK_SET) != 0)
      return -2;
    return WorkersFind(descriptor_, patterns, folded);
  }

 private:
  int descriptor_;
};

class WorkerSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunSettings();
    std::string error;
    ASSERT_TRUE(SetUpDrives(("C=" + tree.Root()).c_str(), error)) << error;
  }
  void TearDown() override { ResetRunSettings(); }

  // Writes F.BIN and searches it both ways; `patterns` as typed, folded
  // here as the run folds them when `folded`.
  void ExpectBoth(const std::string& bytes, std::vector<std::string> patterns, bool folded, bool found,
                  const std::string& what) {
    if (folded)
      for (std::string& p : patterns) p = Folded(p);
    ASSERT_EQ(PlainFind(bytes, patterns, folded), found) << "the case itself: " << what;
    int descriptor = open(tree.File("F.BIN", bytes).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(WorkersFind(descriptor, patterns, folded), found ? 1 : 0) << "workers: " << what;
    close(descriptor);
    Settings.PatternCount = 0;
    for (const std::string& p : patterns)
      Assign(Settings.Patterns[Settings.PatternCount++],
             ByteSpan{reinterpret_cast<const uint8_t*>(p.data()), uint32_t(p.size())});
    Settings.ContentSearch = 1;
    Settings.ExactCase = folded ? 0 : 1;
    EXPECT_EQ(FileContainsText(SpanOf("C:\\F.BIN"), folded), found) << "walk: " << what;
  }

  TempTree tree;
};

// Bytes of a binary file: mostly from 0x80 up, the accented letters among
// them, with zeros and a few small letters; never a capital, so the cases'
// patterns are only where a case puts them.
std::string Binary(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = (seed >> 16) % 100;
    c = char(r < 70 ? 0x80 + (seed >> 8) % 0x80 : r < 85 ? 0 : "qjkvw"[(seed >> 4) % 5]);
  }
  return s;
}

struct Case {
  std::string What;
  std::string Bytes;
  std::vector<std::string> Patterns;  // as typed
  bool Folded;
  bool Found;
};

TEST_F(WorkerSearch, AgreesWithTheWalksOwnSearch) {
  const size_t worker = ahead::kSearchBlockBytes, walk = kReadBufferBytes;
  std::vector<Case> cases = {
      {"empty file", "", {"a"}, false, false},
      {"empty file, folded", "", {"a"}, true, false},
      {"empty pattern in an empty file", "", {"zz", ""}, false, true},
      {"the file is the pattern", "M\x81ller", {"m\x81ller"}, true, true},
      {"one byte short", "M\x81lle", {"m\x81ller"}, true, false},
      {"shorter than the pattern", "ab", {"abc"}, false, false},
      {"at the start", "NEEDLE" + Binary(3 * worker, 1), {"needle"}, true, true},
      {"at the very end", Binary(3 * worker, 2) + "NEEDLE", {"needle"}, true, true},
      {"cut off at the end", Binary(3 * worker, 2) + "NEEDL", {"needle"}, true, false},
      {"exact: case differs", Binary(1000, 3) + "NEEDLE", {"needle"}, false, false},
      // Fold classes of letters with bytes from 0x80 up: the umlauts keep
      // their letter, the other accented vowels lose the accent, É stays.
      {"umlaut small in the file", Binary(worker + 500, 4) + "m\x81ller" + Binary(99, 5), {"M\x9ALLER"}, true, true},
      {"umlaut capital in the file", Binary(worker + 500, 4) + "M\x9ALLER" + Binary(99, 5), {"m\x81ller"}, true, true},
      {"umlaut is no plain letter", Binary(worker + 500, 4) + "MULLER" + Binary(99, 5), {"m\x81ller"}, true, false},
      {"exact umlaut", Binary(worker + 500, 4) + "M\x9ALLER" + Binary(99, 5), {"m\x81ller"}, false, false},
      {"umlauts alone, among bytes from 0x80 up", Binary(worker + 7, 14) + "\x8E\x94\x81" + Binary(50, 15),
       {"\x84\x99\x9A"}, true, true},
      {"umlauts alone, one wrong", Binary(worker + 7, 14) + "\x8E\x94\x82" + Binary(50, 15), {"\x84\x99\x9A"}, true,
       false},
      {"\xE4 finds \xC4", Binary(2 * worker, 6) + "\x8E" "rger", {"\x84RGER"}, true, true},
      {"accents fold to E", Binary(777, 7) + "x\x88\x82\x8A" "e", {"xeeee"}, true, true},
      {"\xC9 is no E", Binary(777, 7) + "CAF\x90", {"caf\x82"}, true, false},
      {"y with diaeresis folds to Y", Binary(5000, 8) + "XY\x98Y", {"xyyy"}, true, true},
      {"sharp s stays", Binary(5000, 8) + "STRA\xE1" "E", {"strasse"}, true, false},
      {"several: the second", Binary(3 * worker, 9) + "SECOND", {"absent", "second"}, true, true},
      {"several: none", Binary(3 * worker, 9) + "SECON", {"absent", "second", "third"}, true, false},
      {"several: a short one first, the long one cut", Binary(worker - 10, 10) + "A LONGER PATTERN" + Binary(9, 11),
       {"zz", "a longer pattern"}, true, true},
      {"zero bytes", std::string(walk + 3, 'q') + std::string("0\x00\xFF" "1", 4), {std::string("\x00\xFF", 2)}, false, true},
  };
  // A pattern cut by a block boundary at each place, the workers' and the
  // walk's, folded and exact, and the near miss that a kept tail must not
  // turn into a find.
  const std::string pattern = "Bound\x84ry";
  for (size_t edge : {worker, 2 * worker, walk, 3 * walk})
    for (size_t split = 1; split < pattern.size(); ++split) {
      std::string at = " at " + std::to_string(edge) + " split " + std::to_string(split);
      std::string before = Binary(edge - split, uint32_t(edge + split));
      cases.push_back({"folded" + at, before + "BOUND\x8ERY" + Binary(300, 13), {pattern}, true, true});
      cases.push_back({"exact" + at, before + pattern + Binary(300, 13), {pattern}, false, true});
      cases.push_back({"exact, case differs" + at, before + "BOUND\x8ERY", {pattern}, false, false});
      cases.push_back({"near miss" + at, before + "BOUND\x8ERX" + "RY", {pattern}, true, false});
    }
  for (const Case& c : cases) ExpectBoth(c.Bytes, c.Patterns, c.Folded, c.Found, c.What);
}

// Random bytes (ASCII and above) of every length around the sixteen and
// thirty-two bytes searched at once, patterns taken from the bytes and
// changed in case: the folded search finds what a search of bytes folded
// one by one finds.
TEST_F(WorkerSearch, FoldedSearchAgreesWithFoldingByteByByte) {
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  Scratch file(tree.Path("r"));
  for (size_t length = 0; length < 70; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes(length, '\0');
      for (char& b : bytes) {
        uint32_t r = next() % 10;
        b = char(r < 4 ? 'a' + next() % 26 : r < 7 ? 'A' + next() % 26 : r < 8 ? '@' + next() % 4 : next() % 256);
      }
      std::string pattern;
      if (length > 0 && next() % 2) {
        size_t at = next() % length, size = 1 + next() % std::min<size_t>(9, length - at);
        pattern = bytes.substr(at, size);
        for (char& c : pattern)
          if (next() % 2) c = char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
      } else {
        pattern = std::string(1 + next() % 3, char('a' + next() % 3));
      }
      pattern = Folded(pattern);
      EXPECT_EQ(file.Find(bytes, {pattern}, true), PlainFind(bytes, {pattern}, true) ? 1 : 0)
          << "length " << length << " round " << round;
    }
  }
}

// The exact search tests many places at a time and compares candidates in
// full: over a small alphabet (many candidates) it agrees with a plain search
// at every length, pattern size and place.
TEST_F(WorkerSearch, ExactSearchAgreesWithPlainSearch) {
  uint64_t state = 777;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  Scratch file(tree.Path("r"));
  for (size_t length = 0; length < 120; ++length) {
    for (int round = 0; round < 30; ++round) {
      std::string bytes(length, '\0');
      for (char& b : bytes) b = char('a' + next() % 3);
      std::string pattern(1 + next() % 20, '\0');
      for (char& c : pattern) c = char('a' + next() % 3);
      if (length > 0 && next() % 2) {
        size_t at = next() % length;
        pattern = bytes.substr(at, std::min(pattern.size(), length - at));
      }
      EXPECT_EQ(file.Find(bytes, {pattern}, false), bytes.find(pattern) != std::string::npos ? 1 : 0)
          << "length " << length << " round " << round << " pattern " << pattern;
    }
  }
}

// A text whose places nearly all pass the probes and fail the full
// comparison (A's against an A, a C and A's) makes the search go linear;
// it then goes on from where it is, into the next blocks, and still finds
// the pattern placed after, at any offset.
TEST_F(WorkerSearch, CandidatesFailingFullComparisonStillFindTheLaterPattern) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += std::string(254, 'A') + 'B';
  std::string pattern = "AC" + std::string(251, 'A');
  Scratch file(tree.Path("r"));
  auto find = [&](const std::string& text, const std::string& p) { return file.Find(text, {p}, false); };
  EXPECT_EQ(find(bytes, pattern), 0);
  EXPECT_EQ(find(bytes, std::string(254, 'A')), 1);
  for (size_t tail : {size_t(0), size_t(1), size_t(7), size_t(15), size_t(16), size_t(33)}) {
    EXPECT_EQ(find(bytes + std::string(tail, 'x') + pattern, pattern), 1) << "tail " << tail;
    EXPECT_EQ(find(bytes + std::string(tail, 'A') + pattern + "B", pattern), 1) << "tail " << tail;
    EXPECT_EQ(find(bytes + std::string(tail, 'A') + pattern.substr(0, pattern.size() - 1), pattern), 0)
        << "tail " << tail;
  }
}

// Without prepared patterns the workers search nothing and say so: the
// walk then searches the file itself.
TEST_F(WorkerSearch, NoPatternsLeaveTheFileToTheWalk) {
  EXPECT_FALSE(ahead::PreparePatterns({"a", "b", "c", "d", "e", "f"}, false));
  std::string path = tree.File("F.BIN", "abc");
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  std::atomic<bool> stop{false};
  EXPECT_EQ(ahead::SearchFile(descriptor, 3, nullptr, stop), -1);
  close(descriptor);
}

}  // namespace
