// Code page 437 and UTF-8, parameter words, and keys from the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/code_page.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/process.h"

namespace {

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
// Byte 0 counts too: the expected string has length 1, so a conversion that stopped at a zero byte
// would fail.
TEST(CodePage, EveryByteRoundTrips) {
  for (int c = 0; c < 256; ++c) {
    uint8_t byte = uint8_t(c);
    std::string utf8 = Cp437ToUtf8(&byte, 1);
    std::string back;
    EXPECT_TRUE(Utf8ToCp437(utf8, back, '?')) << c;
    EXPECT_EQ(back, std::string(1, char(c))) << c;
  }
}

TEST(CodePage, GermanTextsShowAsUtf8) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows, so
  // \xE1e would be read as one escape. The length, 5, counts G, r, 0x94, 0xE1 and e.
  EXPECT_EQ(Cp437ToUtf8(reinterpret_cast<const uint8_t*>("Gr\x94\xE1" "e"), 5), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(Cp437ToUtf8(reinterpret_cast<const uint8_t*>("\x84\x94\x81\x8E\x99\x9A"), 6),
            "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C");
  EXPECT_EQ(Cp437ToUtf8(reinterpret_cast<const uint8_t*>("\xC0\xC4"), 2), "\xE2\x94\x94\xE2\x94\x80");
  // Carriage return, line feed and escape must come through as control bytes, not as the glyphs
  // code page 437 has at those places.
  EXPECT_EQ(Cp437ToUtf8(reinterpret_cast<const uint8_t*>("\r\n\x1b"), 3), "\r\n\x1b");
}

TEST(CodePage, RejectsInvalidUtf8) {
  uint32_t u;
  // Each array breaks one rule: C0 AF spells 0x2F in two bytes where one is enough, ED A0 80 is
  // U+D800, E2 82 lacks its third byte, and F4 90 80 80 is 0x110000, one past the last code point.
  const uint8_t overlong[] = {0xC0, 0xAF};
  const uint8_t surrogate[] = {0xED, 0xA0, 0x80};
  const uint8_t cut[] = {0xE2, 0x82};
  const uint8_t beyond[] = {0xF4, 0x90, 0x80, 0x80};
  EXPECT_EQ(DecodeUtf8(overlong, 2, u), 0u);
  EXPECT_EQ(DecodeUtf8(surrogate, 3, u), 0u);
  EXPECT_EQ(DecodeUtf8(cut, 2, u), 0u);
  EXPECT_EQ(DecodeUtf8(beyond, 4, u), 0u);
  const uint8_t euro[] = {0xE2, 0x82, 0xAC};
  // The result is the number of bytes used, so 0 can stand for invalid input. Here 2 << 12, 2 << 6
  // and 0x2C add up to 0x20AC.
  EXPECT_EQ(DecodeUtf8(euro, 3, u), 3u);
  EXPECT_EQ(u, 0x20ACu);
}

struct WordsCase {
  std::vector<std::string> Arguments;
  std::vector<std::string> Words;  // code page 437
  // Runs parallel to Words: false where a character of that word had to become '?'.
  std::vector<bool> Whole;
  std::string Charset = "";  // empty: UTF-8
};

class CommandWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWords, Split) {
  const WordsCase& c = GetParam();
  std::vector<CommandWord> words = SplitCommandWords(c.Arguments, c.Charset);
  // Must stop the test on a mismatch, since the loop indexes the expected vectors by the actual
  // count.
  ASSERT_EQ(words.size(), c.Words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].Bytes, c.Words[i]) << i;
    EXPECT_EQ(words[i].Whole, bool(c.Whole[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandWords,
    ::testing::Values(WordsCase{{"*.TXT", "/GROESSE"}, {"*.TXT", "/GROESSE"}, {true, true}},
                      // DOS splits at blanks, whatever the shell did.
                      WordsCase{{"=X.BAT:'COPY /Y'A:'"}, {"=X.BAT:'COPY", "/Y'A:'"}, {true, true}},
                      WordsCase{{"  a\tb  ", ""}, {"a", "b"}, {true, true}},
                      // Any other control character stays in its word.
                      WordsCase{{"/Q\x1b[2J\x07Z", "a\nb"}, {"/Q\x1b[2J\x07Z", "a\nb"}, {true, true}},
                      // In a Latin-1 locale: its letters, not UTF-8.
                      WordsCase{{"\xC4\xD6\xDC*", "\xE9t\xE9"}, {"\x8E\x99\x9A*", "\x82t\x82"}, {true, true},
                                "ISO-8859-1"},
                      // Not valid in the locale's set, or no code page 437 form: a bad parameter.
                      WordsCase{{"a\xA1" "b", "\xA4"}, {"a?b", "?"}, {false, false}, "ISO-8859-8"},
                      WordsCase{{"\xA4"}, {"?"}, {false}, "ISO-8859-15"},
                      WordsCase{{"\"Gr\xC3\xB6\xC3\x9F" "e\""}, {"\"Gr\x94\xE1" "e\""}, {true}},
                      // No code page 437 form: a bad parameter.
                      WordsCase{{"\"\xE2\x82\xAC\""}, {"\"?\""}, {false}},
                      // Not UTF-8: the bytes as they stand.
                      WordsCase{{"\"\x94\xE1\""}, {"\"\x94\xE1\""}, {true}}));

struct KeyCase {
  std::string Bytes;
  // True when no more bytes will follow: a lone ESC is then the Escape key, while otherwise it may
  // begin a sequence and has to wait.
  bool Final;
  size_t Length;  // 0: needs more bytes
  // Scan code in the high byte, character in the low one, as in 0x1C0D for Enter; 0 with a nonzero
  // Length means bytes consumed without a key.
  uint16_t Key;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, Parse) {
  const KeyCase& c = GetParam();
  // No case expects 0xFFFF, so a key left unset shows up even where 0 is expected.
  uint16_t key = 0xFFFF;
  size_t length = ParseKey(c.Bytes, c.Final, key);
  EXPECT_EQ(length, c.Length);
  if (c.Length) {
    EXPECT_EQ(key, c.Key) << std::hex << key;
  }
}

// Only the first key is taken: "ab" uses one byte, and ESC[200~abc uses six and leaves abc for the
// next call.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyCase{"\x1b", true, 1, 0x011B}, KeyCase{"\x1b", false, 0, 0},
                      KeyCase{"\x1b\x1b", false, 1, 0x011B}, KeyCase{"\x1b[A", false, 3, 0x4800},
                      KeyCase{"\x1b[6~", false, 4, 0x5100}, KeyCase{"\x1b[1;5C", false, 6, 0x4D00},
                      KeyCase{"\x1bOP", false, 3, 0x3B00}, KeyCase{"\x1b[", false, 0, 0},
                      KeyCase{"\x1b[12", true, 4, 0}, KeyCase{"\x1bx", false, 2, 0},
                      KeyCase{"\x1b[200~abc", false, 6, 0}, KeyCase{"\r", false, 1, 0x1C0D},
                      KeyCase{" ", false, 1, 0x3920}, KeyCase{"q", false, 1, 'q'},
                      KeyCase{"ab", false, 1, 'a'}, KeyCase{"\xC3\xA4", false, 2, 0x84},
                      KeyCase{"\xC3", false, 0, 0}, KeyCase{"\xC3", true, 1, 0xC3},
                      KeyCase{"\xE2\x82\xAC", false, 3, 0}));

}  // namespace
