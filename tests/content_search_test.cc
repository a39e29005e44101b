// Content search on the fake machine: one file, the patterns as the run
// sequence leaves them (folded unless the search is exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "criteria/fold.h"
#include "fake/fake_machine.h"
#include "platform/limits.h"
#include "search/content_search.h"
#include "settings/run_settings.h"

namespace {

ByteSpan Span(const std::string& s) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())};
}

class ContentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunSettings();
    fake::SetCurrent(&Machine);
  }
  void TearDown() override { fake::SetCurrent(nullptr); }

  void SetPatterns(const std::vector<std::string>& patterns, bool folded) {
    Settings.PatternCount = 0;
    for (const std::string& p : patterns) {
      WordText& text = Settings.Patterns[Settings.PatternCount++];
      Assign(text, Span(p));
      if (folded) FoldText(text);
    }
    Settings.ContentSearch = 1;
    Settings.ExactCase = folded ? 0 : 1;
  }

  // Whether C:\F.TXT holding `content` is found.
  bool Contains(const std::string& content, const std::vector<std::string>& patterns, bool folded) {
    Machine.DriveOf('C').Root.Children.clear();
    Machine.DriveOf('C').Root.File("F.TXT", content);
    SetPatterns(patterns, folded);
    return FileContainsText(SpanOf("C:\\F.TXT"), folded);
  }

  fake::FakeMachine Machine;
};

// Text full of near misses of the patterns below, never one whole, and
// without any A, so that single-letter patterns are looked for in earnest.
std::string Filler(size_t n) {
  std::string s;
  const char* words = "HELL hel M\x9ALLE m\x81ll CFE C\x90" "F x\x88\x82\x90 NEEDL Bound QQQ ";
  while (s.size() < n) s += words;
  s.resize(n);
  return s;
}

struct SearchCase {
  std::string Content;
  std::string Pattern;
  bool Folded;
  bool Found;
};

TEST_F(ContentSearchTest, FindsPatternsAsTyped) {
  const std::string lead = Filler(100);  // past the word scan's first words
  const SearchCase cases[] = {
      {lead + "xxHELLOxx", "Hello", true, true},
      {lead + "xxhelloxx", "Hello", true, true},
      {lead + "xxHELLOxx", "Hello", false, false},
      {lead + "say Hello", "Hello", false, true},
      {lead + "AAAB", "AAB", true, true},  // a broken partial match hides nothing
      {lead + "AAAB", "AAB", false, true},
      {"AAAB", "AAB", false, true},
      {"XAAB", "AAB", false, true},
      {"AABA", "ABAB", false, false},
      {lead + "A", "a", true, true},  // $61 folded finds A and a
      {lead + "a", "a", true, true},
      {lead + "A", "a", false, false},
      {lead + "M\x9ALLER", "M\x81ller", true, true},  // Müller as MÜLLER
      {lead + "m\x81ller", "M\x81ller", true, true},
      {lead + "CAFE", "caf\x82", true, true},  // café folds to CAFE
      {lead + "caf\x82", "caf\x82", true, true},
      {lead + "CAF\x90", "caf\x82", true, false},  // É (0x90) is no E
      {lead + "\x8E", "\x84", true, true},          // $84 (ä) finds Ä
      {lead + "\x84", "\x84", true, true},
      {lead + "\x84", "\x84", false, true},
      {lead + "\x8E", "\x84", false, false},
      {lead + "x\x88\x82\x8A" "E", "eeee", true, true},  // accented vowels fold to E
      {lead + "x\x88\x82\x90" "E", "eeee", true, false},
      {lead + std::string("0\x00\xFF" "1", 4), std::string("\x00\xFF", 2), false, true},
      {lead + std::string("\xFF\x00", 2), std::string("\x00\xFF", 2), false, false},
  };
  for (const SearchCase& c : cases)
    EXPECT_EQ(Contains(c.Content, {c.Pattern}, c.Folded), c.Found)
        << "pattern '" << c.Pattern << "' folded " << c.Folded << " in '" << c.Content << "'";
}

TEST_F(ContentSearchTest, FindsPatternAtTheEndsOfSmallAndOddFiles) {
  EXPECT_TRUE(Contains("ab", {"AB"}, true));
  EXPECT_TRUE(Contains("ab", {"ab"}, false));
  EXPECT_FALSE(Contains("ab", {"abc"}, false));
  EXPECT_FALSE(Contains("", {"a"}, false));
  EXPECT_TRUE(Contains(Filler(1000) + "NEEDLE", {"needle"}, true));  // 1006 bytes
  EXPECT_TRUE(Contains(Filler(77) + "NEEDLE", {"NEEDLE"}, false));
  EXPECT_TRUE(Contains("NEEDLE" + Filler(333), {"NEEDLE"}, false));
  EXPECT_FALSE(Contains(Filler(1000) + "NEEDL", {"NEEDLE"}, false));
}

TEST_F(ContentSearchTest, FindsPatternAcrossEveryReadBoundarySplit) {
  const std::string pattern = "Boundary";
  for (size_t split = 1; split < pattern.size(); ++split) {
    std::string content = Filler(kReadBufferBytes - split) + "BOUNDARY" + Filler(500);
    EXPECT_TRUE(Contains(content, {pattern}, true)) << "split after " << split;
    EXPECT_FALSE(Contains(content, {pattern}, false)) << "split after " << split;
  }
  // The longest pattern, cut so that only its last byte is in the second
  // block, and again two blocks later.
  std::string longest(kWordCapacity, 'Q');
  longest[0] = 'S';
  longest.back() = 'E';
  EXPECT_TRUE(Contains(Filler(kReadBufferBytes - kWordCapacity + 1) + longest, {longest}, false));
  EXPECT_TRUE(Contains(Filler(3 * kReadBufferBytes - 1) + longest + "x", {longest}, false));
  std::string almost = longest;
  almost[kWordCapacity / 2] = 'R';
  EXPECT_FALSE(Contains(Filler(kReadBufferBytes - 100) + almost, {longest}, false));
}

TEST_F(ContentSearchTest, AnyOfSeveralPatterns) {
  EXPECT_TRUE(Contains(Filler(300) + "second", {"first", "second"}, false));
  EXPECT_TRUE(Contains(Filler(300) + "FIFTH", {"a1", "b2", "c3", "d4", "fifth"}, true));
  EXPECT_FALSE(Contains(Filler(300), {"first", "second", "third"}, false));
  // A pattern longer than the file does not keep a shorter one from being found.
  EXPECT_TRUE(Contains("short", {std::string(200, 'x'), "ort"}, false));
}

TEST_F(ContentSearchTest, EmptyPatternIsInEveryFile) {
  EXPECT_TRUE(Contains("", {""}, true));
  EXPECT_TRUE(Contains("abc", {"zzz", ""}, false));
}

TEST_F(ContentSearchTest, ReadsOnlyAndLeavesAttributesAlone) {
  fake::Node& file = Machine.DriveOf('C').Root.File("SECRET.SYS", "the Key is here", 0x27);
  SetPatterns({"KEY"}, true);
  Machine.Log.clear();
  EXPECT_TRUE(FileContainsText(SpanOf("C:\\SECRET.SYS"), true));
  EXPECT_EQ(file.Attributes, 0x27);
  EXPECT_EQ(file.Content, "the Key is here");
  std::vector<std::string> expected = {"open C:\\SECRET.SYS 0", "close C:\\SECRET.SYS"};
  EXPECT_EQ(Machine.Log, expected);
}

TEST_F(ContentSearchTest, FileThatCannotBeOpenedOrReadIsNotFound) {
  Machine.DriveOf('C').Root.File("LOCKED.TXT", "needle").Locked = true;
  Machine.DriveOf('C').Root.File("BAD.TXT", "needle");
  SetPatterns({"needle"}, false);
  EXPECT_FALSE(FileContainsText(SpanOf("C:\\LOCKED.TXT"), false));
  EXPECT_FALSE(FileContainsText(SpanOf("C:\\MISSING.TXT"), false));
  EXPECT_FALSE(FileContainsText(SpanOf("C:\\LOCKED.TXT"), false));
  Machine.FailOnce("read", "C:\\BAD.TXT");
  Machine.Log.clear();
  EXPECT_FALSE(FileContainsText(SpanOf("C:\\BAD.TXT"), false));
  std::vector<std::string> expected = {"open C:\\BAD.TXT 0", "close C:\\BAD.TXT"};
  EXPECT_EQ(Machine.Log, expected);
  EXPECT_TRUE(FileContainsText(SpanOf("C:\\BAD.TXT"), false));  // the failure was once only
}

// Every occurrence that a plain byte-by-byte search sees, on random text
// over a small alphabet of letters, accented and folded forms.
TEST_F(ContentSearchTest, AgreesWithPlainSearchOnRandomText) {
  const std::string alphabet = "aAbB\x82\x90" "eE\x84\x8E";
  std::mt19937 random(1994);
  auto text = [&](size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  auto fold = [](std::string s) {
    for (char& c : s) c = char(kFoldTable[uint8_t(c)]);
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    std::string content = text(random() % 300);
    std::string pattern = text(1 + random() % 4);
    bool folded = random() % 2;
    bool expected = folded ? fold(content).find(fold(pattern)) != std::string::npos
                           : content.find(pattern) != std::string::npos;
    ASSERT_EQ(Contains(content, {pattern}, folded), expected)
        << "round " << round << " pattern '" << pattern << "' folded " << folded;
  }
}

// Text that every start of the pattern fits as far as the probes can tell:
// runs of 254 A's, each ended by a B, searched for long runs of A's. The
// search must stay correct once it gives up on the probes, in later blocks
// and across their boundaries, folded or not.
std::string Runs(size_t n, char a = 'A') {
  std::string unit = std::string(254, a) + "B";
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

TEST_F(ContentSearchTest, LongRunsThatDefeatTheProbes) {
  const std::string missing = std::string(252, 'A') + "C";
  const std::string present = std::string(252, 'A') + "B";
  const size_t size = 3 * kReadBufferBytes + 1000;
  EXPECT_FALSE(Contains(Runs(size), {missing}, false));
  EXPECT_FALSE(Contains(Runs(size, 'a'), {missing}, true));
  EXPECT_FALSE(Contains(Runs(size, 'a'), {missing}, false));
  EXPECT_TRUE(Contains(Runs(size), {present}, false));
  EXPECT_TRUE(Contains(Runs(size), {std::string(254, 'A')}, false));
  EXPECT_FALSE(Contains(Runs(size), {std::string(255, 'A')}, false));
  EXPECT_TRUE(Contains(Runs(size) + missing, {missing}, false));
  EXPECT_TRUE(Contains(Runs(size, 'a') + "aaaa" + std::string(249, 'a') + "c", {missing}, true));
  EXPECT_FALSE(Contains(Runs(size) + "B" + missing.substr(1), {missing}, false));
  // The missing pattern put across the second and the third block
  // boundary, at every kind of cut, after the probes have given up.
  for (size_t split : {size_t(1), size_t(2), size_t(126), size_t(252), size_t(253)}) {
    std::string content = Runs(2 * kReadBufferBytes - split) + "X" + missing + Runs(5000);
    EXPECT_TRUE(Contains(content, {missing}, false)) << "split " << split;
    content = Runs(3 * kReadBufferBytes - split, 'a') + "x" + std::string(252, 'a') + "c" + Runs(300, 'a');
    EXPECT_TRUE(Contains(content, {missing}, true)) << "folded, split " << split;
    EXPECT_FALSE(Contains(content, {missing}, false)) << "exact, split " << split;
  }
  // A second pattern is still found where the first gave up on its probes.
  EXPECT_TRUE(Contains(Runs(size) + "NEEDLE", {missing, "needle"}, true));
}

// Whether `pattern` occurs in `text`: Knuth, Morris and Pratt, the plain
// linear search the finder's own is checked against.
bool PlainContains(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return true;
  std::vector<size_t> border(pattern.size() + 1, 0);
  for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
    while (k && pattern[i] != pattern[k]) k = border[k];
    if (pattern[i] == pattern[k]) ++k;
    border[i + 1] = k;
  }
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k && text[i] != pattern[k]) k = border[k];
    if (text[i] == pattern[k] && ++k == pattern.size()) return true;
  }
  return false;
}

// Long patterns that begin with a run of B's, in files that open with runs
// of B's ended by a D: every start there fits the probes and is compared
// far, so the search soon gives up on them. The pattern is a unit (the run
// and a few letters) repeated, which makes it periodic, or the run and
// random letters; the rest of the file is pieces of that repetition, cut
// anywhere, now and then changed, between D's, over several blocks:
// whatever a plain search finds, folded and exact.
TEST_F(ContentSearchTest, AgreesWithPlainSearchAfterTheProbesGiveUp) {
  std::mt19937 random(254);
  auto pick = [&](size_t n) { return size_t(random() % n); };
  auto fold = [](std::string s) {
    for (char& c : s) c = char(kFoldTable[uint8_t(c)]);
    return s;
  };
  auto repeated = [](const std::string& unit, size_t from, size_t n) {
    std::string s;
    while (s.size() < from + n) s += unit;
    return s.substr(from, n);
  };
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    bool folded = pick(2);
    size_t run = 16 + pick(24);
    std::string unit(run, 'B');
    for (size_t n = 1 + pick(4); n; --n) unit += "BC"[pick(2)];
    std::string pattern;
    if (pick(3)) {
      pattern = repeated(unit, 0, unit.size() + pick(3 * unit.size()));
    } else {
      pattern = std::string(run, 'B');
      for (size_t n = pick(12); n; --n) pattern += "BC"[pick(2)];
    }
    std::string content;
    while (content.size() < 20000) content += std::string(run + pick(run), 'B') + "D";
    size_t size = 20000 + (round % 10 ? pick(kReadBufferBytes / 4) : kReadBufferBytes + pick(kReadBufferBytes));
    while (content.size() < size) {
      std::string piece = repeated(unit, pick(unit.size()), pick(4 * unit.size()));
      for (size_t n = piece.empty() ? 0 : 1 + pick(3); n; --n) piece[pick(piece.size())] = "BC"[pick(2)];
      if (folded)
        for (char& c : piece)
          if (pick(2)) c = char(c + ('b' - 'B'));
      content += "D" + piece;
    }
    bool expected = folded ? PlainContains(fold(content), fold(pattern)) : PlainContains(content, pattern);
    found += expected;
    ASSERT_EQ(Contains(content, {pattern}, folded), expected)
        << "round " << round << " unit '" << unit << "' pattern '" << pattern << "' folded " << folded;
  }
  EXPECT_GT(found, 30);   // both answers come up often
  EXPECT_LT(found, 270);
}

}  // namespace
