// Parsers of criterion, change, column, byte-sequence and mask parameters
// (German edition).
#include "criteria/criterion_parsers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clock_fixture.h"
#include "criteria_helpers.h"
#include "settings/run_settings.h"

namespace {

// 7777 lies outside all values the tables below expect, so a field the parser left alone cannot
// pass for one it wrote.
constexpr uint16_t kKeep = 7777;  // a field value ParseStampText must not touch

// ---- Number conversion ------------------------------------------------------

TEST(ConvertNumber, AcceptedForms) {
  struct Case {
    const char* Text;
    int64_t Value;
  };
  // The sign comes before the "$", so "-$10" is -(1*16 + 0) = -16, and "$64" is 6*16 + 4 = 100.
  // Sixteen significant hex digits fill all 64 bits and are read as two's complement, which is why
  // "$FFFFFFFFFFFFFFFF" gives -1, while "$80000000" stays positive.
  const Case kCases[] = {
      {"100", 100},
      {"  100", 100},
      {"+100", 100},
      {"-100", -100},
      {"0", 0},
      {"007", 7},
      {"$64", 100},
      {"$ff", 255},
      {"$Ff", 255},
      {"-$10", -16},
      {"+$10", 16},
      {" -$1", -1},
      {"4294967296", 4294967296LL},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"$7FFFFFFFFFFFFFFF", INT64_MAX},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"$8000000000000000", INT64_MIN},
      {"$00000000000000000001", 1},  // leading zeros do not count
      {"$80000000", 2147483648LL},   // no longer negative: 64 bits
  };
  for (const Case& k : kCases) {
    // No case expects 12345, so a conversion that returns true without writing its result still
    // fails the next check.
    int64_t value = 12345;
    EXPECT_TRUE(ConvertNumber(SpanOf(k.Text), value)) << k.Text;
    EXPECT_EQ(value, k.Value) << k.Text;
  }
}

TEST(ConvertNumber, RejectedFormsGiveZero) {
  // Leading blanks are accepted but trailing ones are not, and a sign after the "$" is refused.
  // Decimal values one step outside the int64_t range are rejected instead of wrapping, unlike hex
  // texts, which may use the top bit.
  const char* kCases[] = {
      "",      " ",      "+",     "-",    "$",     "-$",    "+-1",  "--1",  "$-1",
      "12a",   "1 ",     "1 2",   "$G",   "$1G",   "1.5",   "x1",   "1$",   "$ 1",
      "9223372036854775808",  "-9223372036854775809", "99999999999999999999",
      "$10000000000000000",   // 17 significant digits
  };
  for (const char* text : kCases) {
    int64_t value = 12345;
    EXPECT_FALSE(ConvertNumber(SpanOf(text), value)) << "'" << text << "'";
    // A failed conversion overwrites the old value with 0. Since "0" is also a valid number, a
    // caller can tell the two apart only by the return value.
    EXPECT_EQ(value, 0) << text;
  }
}

// The result for a byte that is no digit is 99, which is above every real digit value. Small
// letters count as no digit here although ConvertNumber takes "$ff", so the two differ in how they
// treat case.
TEST(HexDigitValue, DigitsAndCapitalsOnly) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int c = 0; c < 256; ++c) {
    uint8_t want = 99;
    if (c >= '0' && c <= '9') want = uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') want = uint8_t(c - 'A' + 10);
    EXPECT_EQ(HexDigitValue(uint8_t(c)), want) << c;
  }
}

// ---- Date and time texts ------------------------------------------------------

StampFields Sentinel() { return StampFields{kKeep, kKeep, kKeep, kKeep, kKeep, kKeep}; }

// Fixes the clock so that the relative words have one known answer. The fourth argument, 6, is the
// weekday and has to agree with the date: 5 March 1994 was a Saturday.
class StampTextTest : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    Machine.SetClock(1994, 3, 5, 6, 14, 20, 33);  // Saturday 5 March 1994, 14:20:33
  }
};

// Rejected rows give only a text and a kind. Their remaining fields become zero by aggregate
// initialization and are not used as expectations, because CheckStampCases puts kKeep in their
// place.
struct StampCase {
  const char* Text;
  // 0 means no value, 1 a date, 2 a time of day, and 3 a date together with a time, which is what
  // the hour word gives.
  uint8_t Kind;
  // Expected fields; kKeep where the record must keep its value.
  uint16_t Year, Month, Day, Hour, Minute, Second;
};

// Runs each row against a fresh sentinel record and compares all six fields, so it checks both
// what was written and what was left alone. It uses EXPECT, so one bad row does not hide the rows
// after it.
void CheckStampCases(const StampCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const StampCase& k = cases[i];
    StampFields record = Sentinel();
    uint8_t kind = ParseStampText(SpanOf(k.Text), record);
    EXPECT_EQ(kind, k.Kind) << k.Text;
    // With the wrong kind the expected fields no longer apply, and comparing them would only add
    // noise to the failure already reported.
    if (kind != k.Kind) continue;
    uint16_t want[] = {k.Year, k.Month, k.Day, k.Hour, k.Minute, k.Second};
    if (kind == kNoStampValue)  // a rejected text writes nothing
      for (uint16_t& f : want) f = kKeep;
    uint16_t got[] = {record.Year, record.Month, record.Day, record.Hour, record.Minute, record.Second};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(got[f], want[f]) << k.Text << " field " << f;
  }
}

TEST_F(StampTextTest, Dates) {
  const uint16_t K = kKeep;
  // Years below 80 get 2000 added and years from 80 to 199 get 1900, so 79 is 2079, 150 is 2050
  // and 199 is 2099. By the same sum 200 would be 2100, past the last accepted year, 2099. The
  // first accepted year is 1980. The row with 67516 guards against cutting the year to 16 bits too
  // early: 67516 - 65536 = 1980 would then look valid.
  const StampCase kCases[] = {
      {"1.1.94", 1, 1994, 1, 1, K, K, K},
      {"1.1.1994", 1, 1994, 1, 1, K, K, K},
      {"31.12.98", 1, 1998, 12, 31, K, K, K},
      {"05.03.94", 1, 1994, 3, 5, K, K, K},
      {"24.12", 1, 2012, 12, 24, K, K, K},     // the month digits again as the year
      {"123.4.94", 1, 1994, 4, 12, K, K, K},   // third day digit skipped
      {"1.123.94", 1, 1994, 12, 1, K, K, K},   // third month digit skipped
      {"1.1.5", 1, 2005, 1, 1, K, K, K},
      {"1.1.0", 1, 2000, 1, 1, K, K, K},
      {"1.1.79", 1, 2079, 1, 1, K, K, K},
      {"1.1.80", 1, 1980, 1, 1, K, K, K},
      {"1.1.99", 1, 1999, 1, 1, K, K, K},
      {"1.1.150", 1, 2050, 1, 1, K, K, K},
      {"1.1.199", 1, 2099, 1, 1, K, K, K},
      {"31.12.2099", 1, 2099, 12, 31, K, K, K},
      {"29.2.96", 1, 1996, 2, 29, K, K, K},
      {"29.2.2000", 1, 2000, 2, 29, K, K, K},
      {"28.2.94", 1, 1994, 2, 28, K, K, K},
      {"$C.1.94", 1, 1994, 1, 12, K, K, K},     // every number goes through the one conversion
      // Rejected dates.
      {"1.1.200", 0}, {"1.1.2100", 0}, {"1.1.67516", 0}, {"1.1.1979", 0}, {"29.2.94", 0}, {"29.2.2100", 0},
      {"31.4.94", 0}, {"0.1.94", 0},   {"1.0.94", 0},   {"1.13.94", 0}, {"32.1.94", 0},
      // Fields that do not convert: never read as 0.
      {"1.1.XY", 0}, {"1.1.", 0}, {"XY.1.94", 0}, {"1.X.94", 0}, {"1..94", 0}, {"1.1.94:12", 0},
      {".1.94", 0},  // a dot in front is no date text, nor a time text
      {"", 0}, {"1994", 0}, {"heute", 0},
  };
  CheckStampCases(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST_F(StampTextTest, Times) {
  const uint16_t K = kKeep;
  // Date fields stay at kKeep in these rows, since a time text must not touch them. Only two
  // digits of the hour and of the minute are used: "123:45:6" gives hour 12, and "12:345:6" gives
  // minute 34. A field that does not convert rejects the whole text.
  const StampCase kCases[] = {
      {"12:30", 2, K, K, K, 12, 30, 30},  // the minute digits again as the second
      {"12:00:00", 2, K, K, K, 12, 0, 0},
      {"9:5:7", 2, K, K, K, 9, 5, 7},
      {"25:00:00", 2, K, K, K, 25, 0, 0},  // no range check
      {"25:61:99", 2, K, K, K, 25, 61, 99},
      {"123:45:6", 2, K, K, K, 12, 45, 6},
      {"12:345:6", 2, K, K, K, 12, 34, 6},
      {"1:2", 2, K, K, K, 1, 2, 2},
      {"12:XY", 0}, {"12:30:XY", 0}, {"12:", 0}, {"12:30:", 0}, {"XY:00:00", 0}, {":12:00", 0},
  };
  CheckStampCases(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST_F(StampTextTest, RelativeWords) {
  const uint16_t K = kKeep;
  // With the clock at Saturday 5 March, WOCHE goes back six days to Sunday 27 February, across a
  // month end. MONAT and JAHR give the first day of the month and year. STUNDE fills all six
  // fields, with minute and second set to 0 instead of the clock's 20:33. The words match only
  // whole and in capitals, so callers must fold them first.
  const StampCase kCases[] = {
      {"HEUTE", 1, 1994, 3, 5, K, K, K},
      {"GESTERN", 1, 1994, 3, 4, K, K, K},
      {"WOCHE", 1, 1994, 2, 27, K, K, K},
      {"MONAT", 1, 1994, 3, 1, K, K, K},
      {"JAHR", 1, 1994, 1, 1, K, K, K},
      {"STUNDE", 3, 1994, 3, 5, 14, 0, 0},
      {"HEUTEX", 0}, {"HEUT", 0}, {"TODAY", 0}, {"Heute", 0},
  };
  CheckStampCases(kCases, sizeof kCases / sizeof kCases[0]);
}

// ---- Date and time criteria -----------------------------------------------------

class CriterionParserTest : public StampTextTest {};

// Settings compared whole, but for the work values a rejected text may change.
// Copies are made byte for byte so that padding compares too.
struct SettingsCopy {
  RunSettings Bytes;
};
// A byte copy and a byte comparison only work while RunSettings holds plain values. A member that
// owns memory would break both.
SettingsCopy Snapshot() {
  SettingsCopy copy;
  std::memcpy(&copy.Bytes, &Settings, sizeof Settings);
  return copy;
}
::testing::AssertionResult SettingsUnchanged(const SettingsCopy& before) {
  // The fields that may differ are copied from the old snapshot into the new one, so that a single
  // memcmp can cover everything else, including any field added later.
  SettingsCopy now = Snapshot();
  // The work record and the weekday the clock words refresh may change.
  std::memcpy(&now.Bytes.Criteria.ParsedStamp, &before.Bytes.Criteria.ParsedStamp, sizeof(StampFields));
  now.Bytes.Criteria.TodayWeekday = before.Bytes.Criteria.TodayWeekday;
  if (std::memcmp(&now.Bytes, &before.Bytes, sizeof(RunSettings)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "Settings changed";
}

TEST_F(CriterionParserTest, DateCriteriaFillTheirRecord) {
  struct Case {
    const char* Text;
    uint16_t Bit;
    // The pointer to member lets one loop check three different records. Without a prefix the date
    // goes to OnDate, "V" sends it to BeforeDate and "N" to AfterDate.
    DateBound CriteriaSettings::*Record;
    DateBound Want;
  };
  const Case kCases[] = {
      {"1.1.94", kOnDate, &CriteriaSettings::OnDate, {1994, 1, 1}},
      {"V1.1.94", kBeforeDate, &CriteriaSettings::BeforeDate, {1994, 1, 1}},
      {"N31.12.98", kAfterDate, &CriteriaSettings::AfterDate, {1998, 12, 31}},
      {"HEUTE", kOnDate, &CriteriaSettings::OnDate, {1994, 3, 5}},
      {"GESTERN", kOnDate, &CriteriaSettings::OnDate, {1994, 3, 4}},
      {"NGESTERN", kAfterDate, &CriteriaSettings::AfterDate, {1994, 3, 4}},
      {"VHEUTE", kBeforeDate, &CriteriaSettings::BeforeDate, {1994, 3, 5}},
      {"NMONAT", kAfterDate, &CriteriaSettings::AfterDate, {1994, 3, 1}},
      {"VJAHR", kBeforeDate, &CriteriaSettings::BeforeDate, {1994, 1, 1}},
      {"NWOCHE", kAfterDate, &CriteriaSettings::AfterDate, {1994, 2, 27}},
  };
  for (const Case& k : kCases) {
    // Criteria add up across calls, so without a reset StampCriteria would still hold the bits of
    // earlier rows and the comparison with a single bit would fail.
    ResetRunSettings();
    ASSERT_TRUE(ParseDateCriterion(SpanOf(k.Text))) << k.Text;
    EXPECT_EQ(Settings.Criteria.StampCriteria, k.Bit) << k.Text;
    const DateBound& got = Settings.Criteria.*k.Record;
    EXPECT_EQ(got.Year, k.Want.Year) << k.Text;
    EXPECT_EQ(got.Month, k.Want.Month) << k.Text;
    EXPECT_EQ(got.Day, k.Want.Day) << k.Text;
  }
}

TEST_F(CriterionParserTest, RejectedDateCriteriaChangeNothing) {
  // STUNDE parses as a stamp text, but its kind is neither a plain date nor allowed here, with or
  // without a prefix. "VV1.1.94" shows that just one prefix letter is taken off.
  const char* kCases[] = {"", "V", "N", "X1.1.94", "V31.4.94", "N1.1.XY", "STUNDE", "VSTUNDE",
                          "NSTUNDE", "12:00:00", "V12:00", "VV1.1.94", "1.1.200"};
  for (const char* text : kCases) {
    ResetRunSettings();
    // A criterion is stored first, so the test also notices a rejected text that clears or
    // overwrites an earlier one.
    ASSERT_TRUE(ParseDateCriterion(SpanOf("N1.2.94")));
    SettingsCopy before = Snapshot();
    EXPECT_FALSE(ParseDateCriterion(SpanOf(text))) << text;
    EXPECT_TRUE(SettingsUnchanged(before)) << text;
  }
}

// There is no reset between the three calls, so the last check shows that each one adds its own
// bit and keeps the others. "12:30" is stored with second 30 because the minute digits are used
// again.
TEST_F(CriterionParserTest, TimeCriteria) {
  ResetRunSettings();
  ASSERT_TRUE(ParseTimeCriterion(SpanOf("12:30")));
  EXPECT_EQ(Settings.Criteria.StampCriteria, kAtTime);
  EXPECT_EQ(Settings.Criteria.AtTime.Hour, 12);
  EXPECT_EQ(Settings.Criteria.AtTime.Minute, 30);
  EXPECT_EQ(Settings.Criteria.AtTime.Second, 30);

  ASSERT_TRUE(ParseTimeCriterion(SpanOf("V9:5:7")));
  EXPECT_EQ(Settings.Criteria.BeforeTime.Hour, 9);
  EXPECT_EQ(Settings.Criteria.BeforeTime.Minute, 5);
  EXPECT_EQ(Settings.Criteria.BeforeTime.Second, 7);
  ASSERT_TRUE(ParseTimeCriterion(SpanOf("N8:00:00")));
  EXPECT_EQ(Settings.Criteria.AfterTime.Hour, 8);
  EXPECT_EQ(Settings.Criteria.StampCriteria, kAtTime | kBeforeTime | kAfterTime);
}

TEST_F(CriterionParserTest, HourWordSetsTodayAndAfterTheHour) {
  ResetRunSettings();
  ASSERT_TRUE(ParseDateCriterion(SpanOf("1.1.94")));
  ASSERT_TRUE(ParseTimeCriterion(SpanOf("N10:00:00")));
  ASSERT_TRUE(ParseTimeCriterion(SpanOf("STUNDE")));  // replaces OnDate and AfterTime
  EXPECT_EQ(Settings.Criteria.StampCriteria, kOnDate | kAfterTime);
  EXPECT_EQ(Settings.Criteria.OnDate.Year, 1994);
  EXPECT_EQ(Settings.Criteria.OnDate.Month, 3);
  EXPECT_EQ(Settings.Criteria.OnDate.Day, 5);
  EXPECT_EQ(Settings.Criteria.AfterTime.Hour, 14);
  EXPECT_EQ(Settings.Criteria.AfterTime.Minute, 0);
  EXPECT_EQ(Settings.Criteria.AfterTime.Second, 0);
}

TEST_F(CriterionParserTest, RejectedTimeCriteriaChangeNothing) {
  // The hour word already stands for an "after" time, and neither prefix is accepted in front of
  // it. Texts that are dates are left for the date parser.
  const char* kCases[] = {"", "V", "VSTUNDE", "NSTUNDE", "1.1.94", "HEUTE", "NHEUTE", "X12:00",
                          "12:XY", "N12:"};
  for (const char* text : kCases) {
    ResetRunSettings();
    SettingsCopy before = Snapshot();
    EXPECT_FALSE(ParseTimeCriterion(SpanOf(text))) << text;
    EXPECT_TRUE(SettingsUnchanged(before)) << text;
  }
}

TEST_F(CriterionParserTest, CriteriaAddUpAndLaterOnesReplace) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("N1.1.94"));
  ASSERT_TRUE(ApplyCriterion("V1.2.94"));
  // The attribute parser sees this word first. It knows "n" but not "5", refuses the whole word
  // without storing anything, and the date parser then gets the folded "N5.1.94".
  ASSERT_TRUE(ApplyCriterion("n5.1.94"));  // prefix in lower case, replaces the first
  EXPECT_EQ(Settings.Criteria.StampCriteria, kAfterDate | kBeforeDate);
  EXPECT_EQ(Settings.Criteria.AfterDate.Day, 5);
  EXPECT_EQ(Settings.Criteria.BeforeDate.Month, 2);
}

TEST_F(CriterionParserTest, ChainReadsWordsAsTheCommandLineDoes) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("gestern"));
  EXPECT_EQ(Settings.Criteria.StampCriteria, kOnDate);
  EXPECT_EQ(Settings.Criteria.OnDate.Day, 4);
  ASSERT_TRUE(ApplyCriterion("nheute"));
  EXPECT_EQ(Settings.Criteria.AfterDate.Day, 5);
  // All four parsers of the chain refuse this word: "t" is no attribute letter, and the date, time
  // and size parsers do not take it either.
  EXPECT_FALSE(ApplyCriterion("vstunde"));
  // -VAN: attribute letters first, so volume label, archive and bit 7 clear.
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("VAN"));
  // Capitals ask for a clear bit, so V, A and N give 0x08 + 0x20 + 0x80 = 0xA8. The zero checks
  // that follow show that the chain stopped there and no date parser took the "V" as its prefix.
  EXPECT_EQ(Settings.Criteria.AttrMustBeClear, 0x08 | 0x20 | 0x80);
  EXPECT_EQ(Settings.Criteria.AttrMustBeSet, 0);
  EXPECT_EQ(Settings.Criteria.StampCriteria, 0);
}

// ---- Sizes ----------------------------------------------------------------------

TEST(ParseSizeCriterion, Bounds) {
  struct Case {
    const char* Text;
    int64_t Above, Below;
  };
  const int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  // Both bounds are exclusive, so "G=100" becomes above 99 and below 101. "GK" and "GG" each set
  // one bound and leave the other at its reset value, -1 or INT64_MAX. The -1 is needed so that a
  // size of 0 still passes. At the ends of the range n + 1 and n - 1 must stop at the limit, as
  // signed overflow is undefined behavior.
  const Case kCases[] = {
      {"GK100", -1, 100},
      {"GK$64", -1, 100},
      {"GG100", 100, kMax},
      {"G=100", 99, 101},
      {"G=0", -1, 1},
      {"GK-5", -1, -5},
      {"GK 5", -1, 5},
      {"GG4294967296", 4294967296LL, kMax},
      {"GK$FFFFFFFFFF", -1, 0xFFFFFFFFFFLL},
      {"G=9223372036854775807", kMax - 1, kMax},   // n + 1 saturates
      {"G=-9223372036854775808", kMin, kMin + 1},  // n - 1 saturates
  };
  for (const Case& k : kCases) {
    ResetRunSettings();
    ASSERT_TRUE(ParseSizeCriterion(SpanOf(k.Text))) << k.Text;
    EXPECT_EQ(Settings.Criteria.SizeAbove, k.Above) << k.Text;
    EXPECT_EQ(Settings.Criteria.SizeBelow, k.Below) << k.Text;
  }
}

// No reset comes between the two calls. "GK" must not put SizeAbove back to -1, or a range such as
// 101 to 199 could not be given as two words.
TEST(ParseSizeCriterion, EachLetterSetsItsOwnBound) {
  ResetRunSettings();
  ASSERT_TRUE(ParseSizeCriterion(SpanOf("GG100")));
  ASSERT_TRUE(ParseSizeCriterion(SpanOf("GK200")));
  EXPECT_EQ(Settings.Criteria.SizeAbove, 100);
  EXPECT_EQ(Settings.Criteria.SizeBelow, 200);
}

TEST(ParseSizeCriterion, Rejected) {
  const char* kCases[] = {"", "G", "GK", "GG", "G=", "GX100", "XK100", "K100", "GL100",
                          "GK100X", "GK1.5", "GK$", "GK9223372036854775808", "gk100"};
  for (const char* text : kCases) {
    ResetRunSettings();
    // "G=50" moves both bounds off their reset values. ConvertNumber writes 0 when it fails, so a
    // parser that stored the result before checking for success would show up here as a changed
    // bound.
    ASSERT_TRUE(ParseSizeCriterion(SpanOf("G=50")));
    EXPECT_FALSE(ParseSizeCriterion(SpanOf(text))) << text;
    EXPECT_EQ(Settings.Criteria.SizeAbove, 49) << text;
    EXPECT_EQ(Settings.Criteria.SizeBelow, 51) << text;
  }
}

TEST(ParseSizeCriterion, AnyCaseThroughTheChain) {
  // ParseSizeCriterion itself refuses "gk100". These words pass because ApplyCriterion folds them
  // first, and the attribute parser, which sees them unfolded, knows neither "g" nor "k".
  for (const char* text : {"GK100", "gk100", "Gk100", "gK$64"}) {
    ResetRunSettings();
    ASSERT_TRUE(ApplyCriterion(text)) << text;
    EXPECT_EQ(Settings.Criteria.SizeBelow, 100) << text;
  }
}

// ---- Attribute letters ----------------------------------------------------------------

TEST(ParseAttrCriterion, Masks) {
  struct Case {
    const char* Text;
    uint8_t Set, Clear;
  };
  // A small letter asks for a set bit and a capital for a clear one. In the order r, h, s, v, d,
  // a, u, n the bits run from 0x01 to 0x80, so "hs" is 0x02 + 0x04 = 0x06. Repeated letters change
  // nothing, and "rR" puts the same bit in both masks without being rejected.
  const Case kCases[] = {
      {"r", 0x01, 0}, {"R", 0, 0x01}, {"rH", 0x01, 0x02}, {"rR", 0x01, 0x01},
      {"hs", 0x06, 0}, {"vd", 0x18, 0}, {"a", 0x20, 0}, {"uUnN", 0xC0, 0xC0},
      {"VAN", 0, 0xA8}, {"rhsvdaun", 0xFF, 0}, {"RHSVDAUN", 0, 0xFF}, {"rrr", 0x01, 0},
  };
  for (const Case& k : kCases) {
    ResetRunSettings();
    ASSERT_TRUE(ParseAttrCriterion(SpanOf(k.Text))) << k.Text;
    EXPECT_EQ(Settings.Criteria.AttrMustBeSet, k.Set) << k.Text;
    EXPECT_EQ(Settings.Criteria.AttrMustBeClear, k.Clear) << k.Text;
  }
}

TEST(ParseAttrCriterion, RejectedOrReplaced) {
  ResetRunSettings();
  ASSERT_TRUE(ParseAttrCriterion(SpanOf("rH")));
  // One unknown character rejects the whole word, even after valid letters as in "r1" or
  // "V1.1.94", and the earlier masks stay. The parser chain relies on this, since it offers each
  // word to this parser first.
  for (const char* text : {"", "x", "r1", "V1.1.94", "GK100", "r h", "\x81"}) {
    EXPECT_FALSE(ParseAttrCriterion(SpanOf(text))) << text;
    EXPECT_EQ(Settings.Criteria.AttrMustBeSet, 0x01) << text;
    EXPECT_EQ(Settings.Criteria.AttrMustBeClear, 0x02) << text;
  }
  ASSERT_TRUE(ParseAttrCriterion(SpanOf("h")));  // replaces both masks
  EXPECT_EQ(Settings.Criteria.AttrMustBeSet, 0x02);
  EXPECT_EQ(Settings.Criteria.AttrMustBeClear, 0);
}

TEST(ParseAttrChange, Masks) {
  // The whole test runs on one reset, so each check also depends on the calls before it: "A" has
  // to remove the 0x01 left by "r", and the refused "r2" has to leave 0x20 in place.
  ResetRunSettings();
  ASSERT_TRUE(ParseAttrChange(SpanOf("r")));
  EXPECT_EQ(Settings.Changes.AttrToSet, 0x01);
  EXPECT_EQ(Settings.Changes.AttrToClear, 0);
  ASSERT_TRUE(ParseAttrChange(SpanOf("A")));  // a later change replaces the earlier one
  EXPECT_EQ(Settings.Changes.AttrToSet, 0);
  EXPECT_EQ(Settings.Changes.AttrToClear, 0x20);
  EXPECT_FALSE(ParseAttrChange(SpanOf("r2")));
  EXPECT_EQ(Settings.Changes.AttrToClear, 0x20);
  EXPECT_EQ(Settings.Criteria.AttrMustBeSet, 0);  // the criterion masks are not touched
  ASSERT_TRUE(ParseAttrChange(SpanOf("rhsvdaun")));
  EXPECT_EQ(Settings.Changes.AttrToSet, kNoAttrChange);  // all eight: no change at all
}

// ---- Dates and times to set ------------------------------------------------------------

class ChangeParserTest : public StampTextTest {};

TEST_F(ChangeParserTest, DateToSet) {
  ResetRunSettings();
  ASSERT_TRUE(ParseDateToSet(SpanOf("1.6.94")));
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 1994);
  EXPECT_EQ(Settings.Changes.DateToSet.Month, 6);
  EXPECT_EQ(Settings.Changes.DateToSet.Day, 1);
  // The chain is used here because ParseDateToSet expects capitals. The result, 5 March, comes
  // from the fixed clock and replaces 1 June.
  ASSERT_TRUE(ApplyChange("heute"));
  EXPECT_EQ(Settings.Changes.DateToSet.Month, 3);
  EXPECT_EQ(Settings.Changes.DateToSet.Day, 5);
  // Rejected texts must keep the date set before. The hour word is refused although it carries a
  // date, as are times of day.
  for (const char* text : {"STUNDE", "12:00:00", "31.4.94", "", "1.1.XY"}) {
    EXPECT_FALSE(ParseDateToSet(SpanOf(text))) << text;
    EXPECT_EQ(Settings.Changes.DateToSet.Day, 5) << text;
  }
}

TEST_F(ChangeParserTest, DateToSetRejectsDatesBeforeAnyStamp) {
  // 1 January 1980 was a Tuesday, hence weekday 2. It is the earliest date accepted, so yesterday
  // and the start of the week both fall in 1979 and are refused, while today still works.
  Machine.SetClock(1980, 1, 1, 2);
  ResetRunSettings();
  EXPECT_FALSE(ParseDateToSet(SpanOf("GESTERN")));  // 31 December 1979
  EXPECT_FALSE(ParseDateToSet(SpanOf("WOCHE")));
  // Year 0 is the state after a reset, meaning that no date is to be set. Both rejected words must
  // leave it so.
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 0);
  EXPECT_TRUE(ParseDateToSet(SpanOf("HEUTE")));
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 1980);
}

TEST_F(ChangeParserTest, TimeToSet) {
  ResetRunSettings();
  ASSERT_TRUE(ParseTimeToSet(SpanOf("12:00:00")));
  // The year in this record only marks that a time was given. Hour, minute and second cannot do
  // that, because 0:00:00 is a time that can be set.
  EXPECT_NE(Settings.Changes.TimeToSet.Year, 0);
  EXPECT_EQ(Settings.Changes.TimeToSet.Hour, 12);
  EXPECT_EQ(Settings.Changes.TimeToSet.Minute, 0);
  EXPECT_EQ(Settings.Changes.TimeToSet.Second, 0);
  ASSERT_TRUE(ParseTimeToSet(SpanOf("23:59:59")));
  EXPECT_EQ(Settings.Changes.TimeToSet.Second, 59);
  // The hour word, dates, and times no stamp can hold.
  for (const char* text : {"STUNDE", "1.6.94", "HEUTE", "24:00:00", "25:00:00", "12:60:00", "12:00:60", ""}) {
    // ParseStampText accepts "25:00:00" and similar texts, so the range check has to happen in
    // ParseTimeToSet. 23:59:59 is the last time accepted, and it must survive each refusal.
    EXPECT_FALSE(ParseTimeToSet(SpanOf(text))) << text;
    EXPECT_EQ(Settings.Changes.TimeToSet.Hour, 23) << text;
  }
  // Setting a time must not mark a date as given, so the two changes stay independent.
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 0);
}

// The "+" chain has no size parser and no use for the hour word. "stunde" passes through all three
// parsers and is refused, while the other two words each reach the one parser meant for them.
TEST_F(ChangeParserTest, ChainOfAPlusWord) {
  ResetRunSettings();
  EXPECT_FALSE(ApplyChange("stunde"));
  ASSERT_TRUE(ApplyChange("rhsvdaun"));
  EXPECT_EQ(Settings.Changes.AttrToSet, kNoAttrChange);
  ASSERT_TRUE(ApplyChange("12:00:00"));
  EXPECT_EQ(Settings.Changes.TimeToSet.Hour, 12);
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 0);
}

// ---- Column letters --------------------------------------------------------------

TEST(ParseColumnLetters, Choices) {
  struct Case {
    const char* Text;
    bool Accepted;
    uint8_t Name, Attributes, Size, Date, Time;
  };
  // An accepted word turns on exactly the columns it names and turns off the rest, in any order
  // and with repeats allowed. The empty word is accepted and turns all five off. A rejected word
  // leaves the reset state, all five on, even when it begins with a valid letter as "NX" does.
  const Case kCases[] = {
      {"", true, 0, 0, 0, 0, 0},
      {"NZ", true, 1, 0, 0, 0, 1},
      {"ZN", true, 1, 0, 0, 0, 1},
      {"GGDD", true, 0, 0, 1, 1, 0},
      {"NAGDZ", true, 1, 1, 1, 1, 1},
      {"A", true, 0, 1, 0, 0, 0},
      {"NX", false, 1, 1, 1, 1, 1},
      {"\\", false, 1, 1, 1, 1, 1},
      {"ST", false, 1, 1, 1, 1, 1},
      {"nz", false, 1, 1, 1, 1, 1},  // the command line folds first
      {"PAUSE", false, 1, 1, 1, 1, 1},
  };
  for (const Case& k : kCases) {
    ResetRunSettings();
    EXPECT_EQ(ParseColumnLetters(SpanOf(k.Text)), k.Accepted) << k.Text;
    EXPECT_EQ(Settings.Columns.ShowName, k.Name) << k.Text;
    EXPECT_EQ(Settings.Columns.ShowAttributes, k.Attributes) << k.Text;
    EXPECT_EQ(Settings.Columns.ShowSize, k.Size) << k.Text;
    EXPECT_EQ(Settings.Columns.ShowDate, k.Date) << k.Text;
    EXPECT_EQ(Settings.Columns.ShowTime, k.Time) << k.Text;
  }
}

// ---- Byte sequences ------------------------------------------------------------------

TEST(ParseHexBytes, Pairs) {
  struct Case {
    const char* Text;
    bool Accepted;
    // Bytes read before a bad pair stay in the target although the call returns false, so a caller
    // that wants nothing from a rejected text has to restore the target itself.
    std::string Bytes;  // appended, also before a bad pair
  };
  const Case kCases[] = {
      {"4142", true, "AB"},
      {"414", true, "A"},       // an odd last digit is ignored
      {"0000", true, std::string(2, '\0')},
      {"FF80", true, "\xFF\x80"},
      {"41G1", false, "A"},
      {"41ff", false, "A"},     // lower case is no digit here
      {"4", false, ""},
      {"", false, ""},
      {"G141", false, ""},
  };
  for (const Case& k : kCases) {
    WordText target;
    // The target starts with "x" to show that the parser appends and does not start over. At least
    // one full pair is needed: "4" fails, while "414" gives one byte and succeeds.
    Assign(target, "x");
    EXPECT_EQ(ParseHexBytes(SpanOf(k.Text), target), k.Accepted) << k.Text;
    // The string is built from the length, not from a terminator, so that the zero bytes of the
    // "0000" case are compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Bytes), target.Length), "x" + k.Bytes)
        << k.Text;
  }
}

TEST(ParseHexBytes, TargetFullIsRejected) {
  WordText target;
  // With 254 bytes in place, exactly one more fits. The first pair fills the target to 255, and
  // the next must be refused with the length unchanged.
  Assign(target, std::string(254, 'x').c_str());
  EXPECT_TRUE(ParseHexBytes(SpanOf("41"), target));
  EXPECT_EQ(target.Length, 255u);
  EXPECT_FALSE(ParseHexBytes(SpanOf("42"), target));
  EXPECT_EQ(target.Length, 255u);
}

// ---- Masks --------------------------------------------------------------------------

TEST(IsValidMaskText, Forms) {
  // Square brackets must be equal in number but not in order, so "]A[.TXT" passes while "A]B"
  // fails. At most one dot is allowed, and bytes above 0x7F count as ordinary letters. The literal
  // with \xE1 is split because the following "E" would otherwise be read as part of the hex
  // escape.
  const char* kValid[] = {"*.*", "*.?", "README", "A[BC].TXT", "]A[.TXT", "GR\x99\xE1" "E.TXT",
                          "A-B_C.$$$", "[[A]]"};
  const char* kInvalid[] = {"A.B.C", "A;B",  "A+B", "A=B", "A|B", "A[B.TXT", "A]B", "A B",
                            "A\"B",  "A,B",  "A/B", "A:B", "A<B", "A>B",     "A\\B", "A\x01",
                            "A\tB",  "..",   "[A"};
  for (const char* text : kValid) EXPECT_TRUE(IsValidMaskText(SpanOf(text))) << text;
  for (const char* text : kInvalid) EXPECT_FALSE(IsValidMaskText(SpanOf(text))) << text;
}

// ---- Whole words -------------------------------------------------------------------

TEST(ParseHexBytes, LongWordsAreReadWhole) {
  // 64 pairs: far beyond 32 characters.
  std::string text;
  // This makes 128 characters. The span points into this string, so the string must outlive the
  // call.
  for (int i = 0; i < 64; ++i) text += "41";
  WordText target;
  // Parsed bytes are appended, so the target has to start empty for its length to equal the 64
  // pairs.
  Clear(target);
  ASSERT_TRUE(ParseHexBytes(Span(text), target));
  EXPECT_EQ(target.Length, 64u);
}

}  // namespace
