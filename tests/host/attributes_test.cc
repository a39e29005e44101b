// The attribute codec: reading user.DOSATTRIB, the attributes that mode and
// extended attribute give, and the host changes that a new attribute byte
// needs.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_services.h"
#include "platform/posix/attributes.h"

namespace {

// One row of the parser's table. Attributes counts only when Valid is true; the rejected rows
// carry a 0 there that is never compared.
struct ParseCase {
  std::string Value;
  bool Valid;
  uint8_t Attributes;
};

class ParseDosAttribTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDosAttribTable, Reads) {
  const ParseCase& c = GetParam();
  // No accepted row expects 0xEE, so a parser that returns true without storing a result fails the
  // comparison below.
  uint8_t attributes = 0xEE;
  // The size goes along with the pointer because some values hold NUL bytes, which a plain C
  // string would end at.
  bool valid = ParseDosAttrib(c.Value.data(), c.Value.size(), attributes);
  EXPECT_EQ(valid, c.Valid) << "value \"" << c.Value << "\"";
  if (c.Valid) {
    EXPECT_EQ(attributes, c.Attributes) << "value \"" << c.Value << "\"";
  }
}

// Hex digits of either case pass, from one up to eight of them, and only the low byte counts:
// "0x820" gives 0x20. A NUL ends the text, so what follows it is ignored, while a stray character
// before it, such as the blank in "0x22 ", rejects the value. Rows with a NUL need the explicit
// length, or std::string would stop there; the 14 of the binary row takes in the literal's own
// terminator. "\0x22" is four bytes, a NUL and then x22, so its text is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDosAttribTable,
    ::testing::Values(ParseCase{"0x22", true, 0x22}, ParseCase{std::string("0x22\0", 5), true, 0x22},
                      ParseCase{"0x2", true, 0x02}, ParseCase{"0X21", true, 0x21},
                      ParseCase{"0xa6", true, 0xA6}, ParseCase{"0x00000020", true, 0x20},
                      ParseCase{"0x820", true, 0x20},
                      // Samba's binary form: the text, a NUL, then a blob.
                      ParseCase{std::string("0x20\0\x04\x00\x04\x00\x00\x00\x11\x00", 14), true, 0x20},
                      ParseCase{"", false, 0}, ParseCase{"0x", false, 0}, ParseCase{"22", false, 0},
                      ParseCase{"0x2g", false, 0}, ParseCase{"0x22 ", false, 0},
                      ParseCase{"0x123456789", false, 0}, ParseCase{"\"", false, 0},
                      ParseCase{std::string("\0x22", 4), false, 0},
                      ParseCase{"garbage\xff\xfe", false, 0}));

// The written form is narrower than what the parser takes: two digits, padded with a zero, and
// upper-case letters.
TEST(FormatDosAttrib, IsHexWithoutNul) {
  EXPECT_EQ(FormatDosAttrib(0x22), "0x22");
  EXPECT_EQ(FormatDosAttrib(0x02), "0x02");
  EXPECT_EQ(FormatDosAttrib(0xA1), "0xA1");
  EXPECT_EQ(FormatDosAttrib(0x22).size(), 4u);
}

// As the rows show, Facts lists the mode, whether the name starts with a dot, whether an extended
// value exists, and that value.
struct FactsCase {
  const char* What;
  AttributeFacts Facts;
  uint8_t Attributes;
};

class AttributesOfTable : public ::testing::TestWithParam<FactsCase> {};

TEST_P(AttributesOfTable, Give) { EXPECT_EQ(AttributesOf(GetParam().Facts), GetParam().Attributes) << GetParam().What; }

// The extended value replaces the defaults (archive for a file, hidden for a dot name), but
// read-only comes from the mode and the directory bit from the file type. The last row joins all
// three: 0x10 for S_IFDIR, 0x06 from the value and 0x01 because 0555 has no write bit make 0x17. A
// single write bit, even the group's, is enough to clear read-only.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributesOfTable,
    ::testing::Values(FactsCase{"plain file", {S_IFREG | 0644, false, false, 0}, 0x20},
                      FactsCase{"dot file", {S_IFREG | 0644, true, false, 0}, 0x22},
                      FactsCase{"directory", {S_IFDIR | 0755, false, false, 0}, 0x10},
                      FactsCase{"dot directory", {S_IFDIR | 0755, true, false, 0}, 0x12},
                      FactsCase{"no write bit", {S_IFREG | 0444, false, false, 0}, 0x21},
                      FactsCase{"group write only", {S_IFREG | 0464, false, false, 0}, 0x20},
                      FactsCase{"extended: system", {S_IFREG | 0644, false, true, 0x04}, 0x04},
                      FactsCase{"extended clears dot hidden", {S_IFREG | 0644, true, true, 0x20}, 0x20},
                      FactsCase{"extended read-only ignored", {S_IFREG | 0644, false, true, 0x21}, 0x20},
                      FactsCase{"extended volume ignored", {S_IFREG | 0644, false, true, 0x28}, 0x20},
                      FactsCase{"extended directory bit ignored", {S_IFREG | 0644, false, true, 0x30}, 0x20},
                      FactsCase{"extended high bits carried", {S_IFREG | 0644, false, true, 0xC0}, 0xC0},
                      FactsCase{"directory extended", {S_IFDIR | 0555, false, true, 0x06}, 0x17}));

// Wanted is the whole new attribute byte, not a set of bits to switch. NewMode matters only with
// ChangeMode.
struct ChangeCase {
  const char* What;
  AttributeFacts Facts;
  uint8_t Wanted;
  bool Refused, ChangeMode;
  mode_t NewMode;
  bool WriteExtended;
};

class PlanTable : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PlanTable, Plans) {
  const ChangeCase& c = GetParam();
  // 022 is the umask: it keeps group and others from gaining write permission when read-only is
  // cleared.
  AttributeChange change = PlanAttributeChange(c.Facts, c.Wanted, 022);
  EXPECT_EQ(change.Refused, c.Refused) << c.What;
  // A refused plan has no further fields to compare, so the rest of such a row is filler.
  if (c.Refused) return;
  EXPECT_EQ(change.ChangeMode, c.ChangeMode) << c.What;
  if (c.ChangeMode) {
    // NewMode holds permission bits without the file type; std::oct makes the message show the
    // mode as the table writes it.
    EXPECT_EQ(change.NewMode, c.NewMode) << c.What << std::oct << " got " << change.NewMode;
  }
  EXPECT_EQ(change.WriteExtended, c.WriteExtended) << c.What;
  if (c.WriteExtended) {
    // The extended value stores the full byte, read-only and directory bits included, although
    // reading it back ignores those two.
    EXPECT_EQ(change.NewExtended, c.Wanted) << c.What;
  }
}

// Read-only alone is settled by the mode: setting it drops all write bits (0664 to 0444, 04755 to
// 04555), clearing it turns 0444 into 0644. The extended value is written when mode and name can't
// give the wanted byte, or when one exists and differs from it, as 0x21 does from 0x20. Changing
// the directory bit or asking for the volume bit is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanTable,
    ::testing::Values(
        ChangeCase{"nothing changes", {S_IFREG | 0644, false, false, 0}, 0x20, false, false, 0, false},
        ChangeCase{"set read-only", {S_IFREG | 0664, false, false, 0}, 0x21, false, true, 0444, false},
        ChangeCase{"clear read-only", {S_IFREG | 0444, false, false, 0}, 0x20, false, true, 0644, false},
        ChangeCase{"clear read-only, owner only", {S_IFREG | 0400, false, false, 0}, 0x20, false, true, 0600,
                   false},
        ChangeCase{"clear read-only, no read bit", {S_IFREG | 0000, false, false, 0}, 0x20, false, true, 0200,
                   false},
        ChangeCase{"set hidden", {S_IFREG | 0644, false, false, 0}, 0x22, false, false, 0, true},
        ChangeCase{"clear hidden of dot file", {S_IFREG | 0644, true, false, 0}, 0x20, false, false, 0, true},
        ChangeCase{"dot file stays hidden", {S_IFREG | 0644, true, false, 0}, 0x22, false, false, 0, false},
        ChangeCase{"clear archive", {S_IFREG | 0644, false, false, 0}, 0x00, false, false, 0, true},
        ChangeCase{"hidden and read-only", {S_IFREG | 0644, false, false, 0}, 0x23, false, true, 0444, true},
        ChangeCase{"directory keeps its bit", {S_IFDIR | 0755, false, false, 0}, 0x12, false, false, 0, true},
        ChangeCase{"directory bit taken away", {S_IFDIR | 0755, false, false, 0}, 0x02, true, false, 0, false},
        ChangeCase{"directory bit given", {S_IFREG | 0644, false, false, 0}, 0x30, true, false, 0, false},
        ChangeCase{"volume bit given", {S_IFREG | 0644, false, false, 0}, 0x28, true, false, 0, false},
        ChangeCase{"stale read-only bit rewritten", {S_IFREG | 0644, false, true, 0x21}, 0x20, false, false, 0, true},
        ChangeCase{"read-only follows into the value", {S_IFREG | 0644, false, true, 0x20}, 0x21, false, true, 0444,
                   true},
        ChangeCase{"value already true", {S_IFREG | 0444, false, true, 0x21}, 0x21, false, false, 0, false},
        ChangeCase{"set-user-id kept", {S_IFREG | 04755, false, false, 0}, 0x21, false, true, 04555, false}));

}  // namespace
