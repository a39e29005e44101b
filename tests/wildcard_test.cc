// Name masks: one checker, one line per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/wildcard.h"
#include "settings/run_settings.h"

namespace {

ByteSpan Span(const std::string& s) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())};
}

bool Matches(const std::vector<std::string>& masks, const std::string& name) {
  ResetRunSettings();
  for (const std::string& mask : masks) {
    Assign(Settings.Masks[Settings.MaskCount], Span(mask));
    Settings.MaskCount++;
  }
  return NameMatches(Span(name));
}

struct MaskCase {
  const char* Name;
  const char* Mask;
  bool Match;
};

TEST(NameMatches, MaskTable) {
  const MaskCase cases[] = {
      {"ABC.TXT", "*.*", true},
      {"README", "*.*", true},
      {"README", "*", true},
      {"ABC.TXT", "*", false},  // the mask has no extension
      {"ABC.TXT", "A*.TXT", true},
      {"A.TXT", "A*.TXT", true},  // "*" may stand for nothing
      {"B.TXT", "A*.TXT", false},
      {"FOO.TXT", "FOO*.*", true},
      {"FOO1.TXT", "FOO*.*", true},
      {"FO.TXT", "FOO*.*", false},
      {"XYZ.TXT", "*A.TXT", true},  // what follows "*" is not looked at
      {"ABC.X", "A?C.*", true},
      {"AXXC.X", "A?C.*", false},
      {"AC.X", "A?C.*", false},  // "?" needs a character
      {"ABC", "???", true},
      {"ABC", "????????", false},
      {"ABCD", "???", false},
      {"ABC.TXT", "*.??T", true},
      {"ABC.TX", "*.??T", false},
      {"BETA.TXT", "[A-C]*.*", true},
      {"DELTA.TXT", "[A-C]*.*", false},
      {"C.TXT", "[A-C]*.*", true},
      {"A.TXT", "[A-C]*.*", true},
      {"-X.TXT", "[A-C]*.*", false},  // a range's "-" is no member
      {"B.TXT", "[AB].TXT", true},
      {"C.TXT", "[AB].TXT", false},
      {"AB.TXT", "[AB].TXT", false},  // a class is exactly one character
      {"-.TXT", "[-A].TXT", true},    // "-" first is a member
      {"-.TXT", "[A-].TXT", true},    // "-" last is a member
      {"B.TXT", "[A-].TXT", false},
      {"X.TXT", "[A-CX-Z].TXT", true},
      {"D.TXT", "[A-CX-Z].TXT", false},
      {"AB.C", "AB", false},
      {"AB", "AB.", true},  // an empty mask extension matches an empty one
      {".", "*.*", true},
      {"ABC.TXT", ".TXT", false},
      {"\x8E" "RGER.TXT", "\x8E*.TXT", true},   // code page 437 bytes compare as bytes
      {"\x99L.TXT", "[\x80-\x9A]L.TXT", true},  // ranges compare unsigned
      {"ZL.TXT", "[\x80-\x9A]L.TXT", false},
      {"A.TXT", "[A.TXT", false},  // an open class matches nothing, never reads on
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(Matches({c.Mask}, c.Name), c.Match) << c.Name << " against " << c.Mask;
}

TEST(NameMatches, AnyOfSeveralMasks) {
  EXPECT_TRUE(Matches({"*.COM", "*.TXT"}, "ABC.TXT"));
  EXPECT_TRUE(Matches({"*.TXT", "*.COM"}, "ABC.TXT"));
  EXPECT_FALSE(Matches({"*.COM", "*.EXE"}, "ABC.TXT"));
  EXPECT_FALSE(Matches({}, "ABC.TXT"));
}

TEST(NameMatches, LongMaskIsUsedWhole) {
  // The 33rd character of the base decides; a mask cut to 32 would match.
  std::string mask = std::string(32, '?') + "X.*";
  EXPECT_FALSE(Matches({mask}, "ABC.TXT"));
  std::string name(8, 'A');
  EXPECT_TRUE(Matches({"AAAAAAAA" + std::string(200, '*') + ".*"}, name));
  std::string longExtension = "*." + std::string(40, '?');
  EXPECT_FALSE(Matches({longExtension}, "ABC.TXT"));
}

}  // namespace
