// Upper-case folding of code page 437 text.
#include "criteria/fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The input goes in as a C string and so ends at its first zero byte; a text with a zero inside
// needs the ByteSpan form of Assign.
std::string Fold(const std::string& in) {
  Text<255> text;
  Assign(text, in.c_str());
  FoldText(text);
  return std::string(reinterpret_cast<const char*>(text.Bytes), text.Length);
}

TEST(FoldChar, MapsEveryChangedCodeAndNothingElse) {
  struct Case {
    uint8_t From, To;
  };
  const Case kChanged[] = {
      {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x41},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5},
  };
  // Starts as the identity and is then overlaid, so a code in neither the a-z range nor kChanged
  // must come back unchanged: 'a' (0x61) expects 0x41, 0x81 expects 0x9A, 0xE1 expects itself.
  uint8_t expected[256];
  for (int c = 0; c < 256; ++c) expected[c] = uint8_t(c);
  for (int c = 'a'; c <= 'z'; ++c) expected[c] = uint8_t(c - 0x20);
  for (const Case& k : kChanged) expected[k.From] = k.To;
  for (int c = 0; c < 256; ++c) EXPECT_EQ(FoldChar(uint8_t(c)), expected[c]) << "code 0x" << std::hex << c;
}

TEST(FoldChar, CodesThatStay) {
  // Capitals, É, Å, ß, the codes around the letters, and 0xA6 upward.
  const uint8_t kStay[] = {'A', 'Z', '@', '[', '`', '{', 0x00, 0x7F, 0x80, 0x8E, 0x8F, 0x90,
                           0x92, 0x99, 0x9A, 0x9F, 0xA5, 0xA6, 0xB3, 0xE1, 0xFF};
  // The cast to int makes a failure print the code as a number; a uint8_t would print as a
  // character.
  for (uint8_t c : kStay) EXPECT_EQ(FoldChar(c), c) << "code 0x" << std::hex << int(c);
  for (int c = 0xA6; c < 256; ++c) EXPECT_EQ(FoldChar(uint8_t(c)), c);
}

TEST(FoldChar, FoldingTwiceChangesNothing) {
  // Holds only if no result is itself a code that folds further: 0x87 gives 0x80, which must stay
  // 0x80.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(FoldChar(FoldChar(uint8_t(c))), FoldChar(uint8_t(c))) << c;
}

TEST(FoldText, Words) {
  struct Case {
    const char* In;
    const char* Out;
  };
  // A literal is split where a hex digit follows an escape: "\xE1e" would be read as one escape,
  // while the l after \x81 ends it.
  const Case kCases[] = {
      {"Gr\x94\xE1" "e", "GR\x99\xE1" "E"},   // Größe -> GRÖßE, ß stays
      {"caf\x82", "CAFE"},                     // café -> CAFE
      {"CAF\x90", "CAF\x90"},                  // CAFÉ keeps its É
      {"M\x81ller", "M\x9ALLER"},              // Müller -> MÜLLER
      {"-gestern", "-GESTERN"},
      {"/pause", "/PAUSE"},
      {"\x84\x87\x91\xA4", "\x8E\x80\x92\xA5"},  // äçæñ keep their letter
      {"", ""},
  };
  for (const Case& k : kCases) EXPECT_EQ(Fold(k.In), k.Out) << k.In;
}

TEST(FoldText, KeepsLengthAndEmbeddedZero) {
  Text<8> text;
  const uint8_t bytes[] = {'a', 0, 'b'};
  Assign(text, ByteSpan{bytes, 3});
  FoldText(text);
  // Stops the test here on a wrong length, before the bytes are indexed.
  ASSERT_EQ(text.Length, 3u);
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(text[1], 0);
  EXPECT_EQ(text[2], 'B');
}

}  // namespace
