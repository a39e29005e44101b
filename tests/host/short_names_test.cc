// The 8.3 view: one line per directory of host names, in listing order,
// with the DOS names they must get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/short_names.h"

namespace {

// Host and Dos run in parallel: Dos[i] is the name wanted for Host[i], so the order inside a row
// is part of the expectation.
struct NamesCase {
  std::vector<std::string> Host;
  std::vector<std::string> Dos;  // code page 437
};

// The brackets make blanks and name boundaries visible in a failure message: a name of three
// blanks prints as "[   ]".
std::string Show(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += "[" + n + "]";
  return out;
}

class ShortNames : public ::testing::TestWithParam<NamesCase> {};

// Whole vectors are compared, so a missing, extra or reordered name fails just as a misspelt one
// does.
TEST_P(ShortNames, AreAssigned) {
  const NamesCase& c = GetParam();
  EXPECT_EQ(AssignShortNames(c.Host), c.Dos) << "host names " << Show(c.Host);
}

// Each row is a directory of its own, so numbers start again at ~1. "Long File Name.html" loses
// its blanks, is cut to LONGFI to leave room for ~1, and its extension to HTM. The last dot starts
// the extension, so "foo.tar.gz" gives FOOTAR~1.GZ. Dropping a character is enough to force a
// number: "a b" would fit as AB but becomes AB~1. Some literals are split before an "e" or "E"
// because a hex escape would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortNames,
    ::testing::Values(
        NamesCase{{"readme.txt"}, {"README.TXT"}},
        NamesCase{{"Makefile"}, {"MAKEFILE"}},
        NamesCase{{"MiXeD.Txt"}, {"MIXED.TXT"}},
        NamesCase{{"Long File Name.html"}, {"LONGFI~1.HTM"}},
        NamesCase{{"a b"}, {"AB~1"}},
        NamesCase{{"foo.tar.gz"}, {"FOOTAR~1.GZ"}},
        NamesCase{{"A.B.C"}, {"AB~1.C"}},
        NamesCase{{"ab.cdef"}, {"AB~1.CDE"}},
        NamesCase{{"hello."}, {"HELLO~1"}},
        NamesCase{{"eightchr9"}, {"EIGHTC~1"}},
        NamesCase{{".bashrc"}, {"BASHRC~1"}},
        NamesCase{{".x"}, {"X~1"}},
        NamesCase{{"..."}, {"~1"}},
        NamesCase{{"   "}, {"~1"}},
        // Case collisions: the first in listing order keeps the name.
        NamesCase{{"readme.txt", "README.TXT"}, {"README.TXT", "README~1.TXT"}},
        NamesCase{{"README.TXT", "readme.txt", "ReadMe.txt"}, {"README.TXT", "README~1.TXT", "README~2.TXT"}},
        // A valid name is kept even when a long name before it would
        // have generated the same text.
        NamesCase{{"Long File Name.html", "LONGFI~1.HTM"}, {"LONGFI~2.HTM", "LONGFI~1.HTM"}},
        NamesCase{{"longfile1.txt", "longfile2.txt", "longfile3.txt"},
                  {"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}},
        // Characters DOS forbids become "_"; blanks and dots are dropped.
        NamesCase{{"a+b.txt"}, {"A_B~1.TXT"}},
        NamesCase{{"x[1].txt"}, {"X_1_~1.TXT"}},
        NamesCase{{"a,b;c=d"}, {"A_B_C_~1"}},
        NamesCase{{"tab\tname"}, {"TAB_NA~1"}},
        NamesCase{{"q\"<>|?*.txt"}, {"Q_____~1.TXT"}},
        // Code page 437 letters, folded as the finder folds.
        NamesCase{{"gr\xC3\xB6\xC3\x9F" "e.txt"}, {"GR\x99\xE1" "E.TXT"}},
        NamesCase{{"caf\xC3\xA9.txt"}, {"CAFE.TXT"}},
        NamesCase{{"caf\xC3\xA9.txt", "cafe.txt"}, {"CAFE.TXT", "CAFE~1.TXT"}},
        NamesCase{{"\xC3\xA4rger"}, {"\x8ERGER"}},
        // Longer than 8.3 in bytes, not in characters.
        NamesCase{{"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6.\xC3\xA4\xC3\xB6\xC3\xBC"},
                  {"\x8E\x99\x9A\x8E\x99\x9A\x8E\x99.\x8E\x99\x9A"}},
        // Characters code page 437 lacks, and bytes that are not UTF-8.
        NamesCase{{"euro\xE2\x82\xAC.txt"}, {"EURO_~1.TXT"}},
        NamesCase{{"\xFF\xFE.txt"}, {"__~1.TXT"}},
        NamesCase{{"bad\xC3.txt"}, {"BAD_~1.TXT"}},
        NamesCase{{"\xC2\xA0"}, {"_~1"}},
        // DOS device names would open the device.
        NamesCase{{"con"}, {"CON~1"}},
        NamesCase{{"nul.txt", "com1", "lpt3.log"}, {"NUL~1.TXT", "COM1~1", "LPT3~1.LOG"}},
        NamesCase{{"com4", "lpt1"}, {"COM4~1", "LPT1~1"}},
        // Only COM1 to COM4 and LPT1 to LPT3 are devices.
        NamesCase{{"com5", "com9.txt", "lpt4", "lpt9.log"}, {"COM5", "COM9.TXT", "LPT4", "LPT9.LOG"}},
        NamesCase{{"console"}, {"CONSOLE"}}));

// Base and number share eight characters: ~1 leaves six letters, ~10 five and ~100 four. Entry i
// gets number i + 1, so the indexes sit on both sides of each change of width.
TEST(ShortNames, NumbersShortenTheBase) {
  std::vector<std::string> host;
  // Every base has at least nine characters and the same first eight, so no name is kept as it
  // stands and all compete for one stem.
  for (int i = 0; i < 120; ++i) host.push_back("abcdefgh" + std::to_string(i) + ".txt");
  std::vector<std::string> dos = AssignShortNames(host);
  EXPECT_EQ(dos[0], "ABCDEF~1.TXT");
  EXPECT_EQ(dos[8], "ABCDEF~9.TXT");
  EXPECT_EQ(dos[9], "ABCDE~10.TXT");
  EXPECT_EQ(dos[98], "ABCDE~99.TXT");
  EXPECT_EQ(dos[99], "ABCD~100.TXT");
}

// The last name gets number 10000; "~10000" takes six of the eight characters, which leaves only
// SO of the stem.
TEST(ShortNames, AreUniqueAndStableForTenThousandNames) {
  std::vector<std::string> host;
  for (int i = 0; i < 10000; ++i) host.push_back("Some Long Report " + std::to_string(i) + ".document");
  std::vector<std::string> first = AssignShortNames(host);
  std::vector<std::string> sorted = first;
  // std::unique drops only neighbouring duplicates, so the names must be sorted. That is done on a
  // copy, because the checks below need listing order.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // A second call on the same list must number alike, which would fail if numbers carried over
  // from call to call.
  EXPECT_EQ(AssignShortNames(host), first);
  EXPECT_EQ(first[9999], "SO~10000.DOC");
}

TEST(ShortNames, NeverHoldAForbiddenCharacter) {
  std::vector<std::string> host;
  // Puts each byte value into both base and extension, except 0 and '/', which a POSIX file name
  // cannot hold. From 128 up the byte stands alone and is not valid UTF-8.
  for (int c = 1; c < 256; ++c)
    if (c != '/') host.push_back(std::string("n") + char(c) + "m.t" + char(c));
  for (const std::string& name : AssignShortNames(host)) {
    // A name with a tilde passes here whatever else it holds, so the inner loop still checks every
    // byte.
    EXPECT_TRUE(IsValidShortName(name) || name.find('~') != std::string::npos) << name;
    for (char ch : name) {
      // Where char is signed, a code page 437 letter such as 0x8E would be negative and fail the
      // comparison with the blank.
      uint8_t c = uint8_t(ch);
      EXPECT_TRUE(c == '.' || IsNameCharacter(c)) << name;
      EXPECT_GT(c, ' ') << name;
    }
  }
}

// Name holds code page 437 bytes, not UTF-8, so "\x8E.\x99" is one letter on each side of the dot.
struct ValidCase {
  std::string Name;
  bool Valid;
};

class ValidShortName : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidShortName, IsRecognised) {
  EXPECT_EQ(IsValidShortName(GetParam().Name), GetParam().Valid) << GetParam().Name;
}

// Rows come in pairs around a limit: eight characters pass and nine fail, COM4 is refused and COM5
// accepted. An extension does not free a device name, and a dot needs text on both sides.
INSTANTIATE_TEST_SUITE_P(Table, ValidShortName,
                         ::testing::Values(ValidCase{"A", true}, ValidCase{"ABCDEFGH.TXT", true},
                                           ValidCase{"ABCDEFGHI", false}, ValidCase{"A.TEXT", false},
                                           ValidCase{"A.", false}, ValidCase{".A", false},
                                           ValidCase{"A.B.C", false}, ValidCase{"A B", false},
                                           ValidCase{"A~1.$$$", true}, ValidCase{"{}!#%&'(", true},
                                           ValidCase{"\x8E.\x99", true}, ValidCase{"CON", false},
                                           ValidCase{"CON.TXT", false}, ValidCase{"COM0", true},
                                           ValidCase{"COM4", false}, ValidCase{"COM5", true},
                                           ValidCase{"LPT3.TXT", false}, ValidCase{"LPT4.TXT", true},
                                           ValidCase{"", false}, ValidCase{"A\x7F", false}));

}  // namespace
