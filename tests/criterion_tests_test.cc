// The attribute, stamp and size tests of candidate entries.
#include "criteria/criterion_tests.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "clock_fixture.h"
#include "criteria_helpers.h"
#include "fake/fake_machine.h"
#include "settings/run_settings.h"

namespace {

using fake::Stamp;

// Applies "-" words (without the "-") to fresh settings.
void Criteria(std::initializer_list<const char*> words) {
  // Criteria add up in Settings, so each call starts from a reset. A failed ASSERT_TRUE leaves
  // only this helper: the calling test goes on and checks with whatever words were applied before.
  ResetRunSettings();
  for (const char* word : words) ASSERT_TRUE(ApplyCriterion(word)) << word;
}

TEST(MatchesAttrCriteria, MustBeSetAndMustBeClear) {
  struct Case {
    const char* Word;  // "" for no criterion
    uint8_t Attributes;
    bool Passes;
  };
  // A small letter asks for the bit to be set, a capital for it to be clear; bits without a letter
  // are ignored. "rh" against 0x23 passes because 0x01 and 0x02 are both there and 0x20 is not
  // looked at. "A" against 0x17 passes because 0x20 is missing.
  const Case kCases[] = {
      {"", 0x00, true},  {"", 0xFF, true},   {"", 0x08, true},  {"", 0x10, true},
      {"rh", 0x23, true},  // read-only, hidden and archived
      {"rh", 0x01, false}, {"rh", 0x02, false},
      {"A", 0x01, true},   {"A", 0x17, true},  {"A", 0x21, false},
      {"r", 0x01, true},   {"R", 0x01, false}, {"R", 0x20, true},
      {"rH", 0x01, true},  {"rH", 0x03, false},
      {"rR", 0x01, false}, {"rR", 0x00, false},  // no file can match
      {"d", 0x10, true},   {"d", 0x20, false},   {"D", 0x10, false}, {"D", 0x20, true},
      {"v", 0x08, true},   {"u", 0x40, true},    {"N", 0x80, false}, {"N", 0x7F, true},
  };
  for (const Case& k : kCases) {
    // Without the reset, the letters of one row would still bind the next one.
    ResetRunSettings();
    // An empty word never reaches the parser, so the "" rows test the settings as the reset leaves
    // them.
    if (*k.Word) {
      ASSERT_TRUE(ParseAttrCriterion(SpanOf(k.Word))) << k.Word;
    }
    // The attribute is widened to int for the message, as a uint8_t would be printed as a
    // character.
    EXPECT_EQ(MatchesAttrCriteria(k.Attributes), k.Passes) << k.Word << " 0x" << std::hex << int(k.Attributes);
  }
}

// ---- Stamps ---------------------------------------------------------------------

class StampCriteriaTest : public ClockTest {
 protected:
  // The base fixture is set up first, then the clock gets a fixed moment. The words for today,
  // this week or this hour are worked out from it, so the expected dates below hold on whatever
  // day the tests run.
  void SetUp() override {
    ClockTest::SetUp();
    Machine.SetClock(1994, 3, 5, 6, 14, 20, 0);  // Saturday 5 March 1994, 14:20
  }
};

// The word list only refers to an array that lives as long as the braces of the CheckStamps call,
// so a case must not be kept beyond that call.
struct StampCase {
  std::initializer_list<const char*> Words;
  uint32_t FileStamp;
  bool Passes;
};

// Runs each case on fresh settings. A mismatch is reported with EXPECT_EQ, so the remaining cases
// still run, and the words are joined only to name the case in the message.
void CheckStamps(std::initializer_list<StampCase> cases) {
  for (const StampCase& k : cases) {
    std::string words;
    for (const char* w : k.Words) words += std::string(" -") + w;
    Criteria(k.Words);
    EXPECT_EQ(MatchesStampCriteria(k.FileStamp), k.Passes) << words << " stamp 0x" << std::hex << k.FileStamp;
  }
}

// Stamp 0 has month 0 and day 0, and 0xFFFFFFFF has month 15 and hour 31. Both must pass, so
// without criteria no field may be checked for being a real date.
TEST_F(StampCriteriaTest, NoCriteriaPassEverything) {
  CheckStamps({
      {{}, 0, true},
      {{}, 0xFFFFFFFF, true},
      {{}, Stamp(1994, 1, 1, 12, 0, 0), true},
  });
}

// A bare date asks for the same day, "N" for a later one and "V" for an earlier one; the named day
// itself fails both letters. Comparing each field by itself would go wrong: 14 July is after 15
// June although 14 is less than 15.
TEST_F(StampCriteriaTest, DateOrderIsStrictFieldByField) {
  CheckStamps({
      {{"1.1.94"}, Stamp(1994, 1, 1), true},
      {{"1.1.94"}, Stamp(1994, 1, 1, 23, 59, 58), true},  // the time plays no part
      {{"1.1.94"}, Stamp(1994, 1, 2), false},
      {{"N1.1.94"}, Stamp(1994, 1, 1), false},
      {{"V1.1.94"}, Stamp(1994, 1, 1), false},
      {{"N15.6.94"}, Stamp(1994, 7, 14), true},   // the month decides before the day
      {{"N15.6.94"}, Stamp(1994, 6, 16), true},
      {{"N15.6.94"}, Stamp(1994, 5, 16), false},
      {{"N15.6.94"}, Stamp(1995, 1, 1), true},    // the year decides first
      {{"V15.6.94"}, Stamp(1993, 12, 31), true},
      {{"V15.6.94"}, Stamp(1994, 6, 14), true},
      {{"V15.6.94"}, Stamp(1994, 7, 1), false},
      // Date word 0: 1980, month 0, day 0, earlier than any written date.
      {{"1.1.80"}, 0, false},
      {{"V1.1.80"}, 0, true},
      {{"N1.1.80"}, 0, false},
  });
}

// The hour decides before the minute: 13:00:00 is after 12:30:00 although its minute is smaller.
// An odd second such as 12:00:01 can equal no stamp, since Stamp halves the seconds.
TEST_F(StampCriteriaTest, TimeOrderIsStrictFieldByField) {
  CheckStamps({
      {{"12:00:00"}, Stamp(1994, 1, 1, 12, 0, 0), true},
      {{"N12:00:00"}, Stamp(1994, 1, 1, 12, 0, 0), false},
      {{"V12:00:00"}, Stamp(1994, 1, 1, 12, 0, 0), false},
      {{"12:00:01"}, Stamp(1994, 1, 1, 12, 0, 0), false},  // stamps hold even seconds only
      {{"12:00:01"}, Stamp(1994, 1, 1, 12, 0, 2), false},
      {{"N12:30:00"}, Stamp(1980, 1, 1, 13, 0, 0), true},   // any day
      {{"N12:30:00"}, Stamp(1994, 1, 1, 12, 29, 58), false},
      {{"N12:30:00"}, Stamp(1994, 1, 1, 12, 30, 2), true},
      {{"N12:30:00"}, Stamp(1994, 1, 1, 12, 31, 0), true},
      {{"V12:30:00"}, Stamp(1994, 1, 1, 11, 59, 58), true},
      {{"V12:30:00"}, Stamp(1994, 1, 1, 12, 30, 0), false},
  });
}

// An "N" and a "V" bound are kept side by side, so the first pair leaves 2 to 31 January 1994.
// Date and time are not joined into one moment: midnight on 1 January 1995 is later than noon on 1
// January 1994, yet it fails because 0:00 is not after 12:00.
TEST_F(StampCriteriaTest, CriteriaHoldTogetherEachOnItsOwnFields) {
  CheckStamps({
      {{"N1.1.94", "V1.2.94"}, Stamp(1994, 1, 1), false},
      {{"N1.1.94", "V1.2.94"}, Stamp(1994, 1, 2), true},
      {{"N1.1.94", "V1.2.94"}, Stamp(1994, 1, 31, 23, 59, 58), true},
      {{"N1.1.94", "V1.2.94"}, Stamp(1994, 2, 1), false},
      {{"N1.1.94", "V1.2.94"}, Stamp(1993, 12, 15), false},
      // After 1 January 1994 and after noon: two separate conditions.
      {{"N1.1.94", "N12:00:00"}, Stamp(1994, 1, 2, 13, 0, 0), true},
      {{"N1.1.94", "N12:00:00"}, Stamp(1994, 1, 2, 11, 0, 0), false},
      {{"N1.1.94", "N12:00:00"}, Stamp(1994, 1, 1, 13, 0, 0), false},
      {{"N1.1.94", "N12:00:00"}, Stamp(1995, 1, 1, 0, 0, 0), false},
      {{"1.1.94", "12:00:00"}, Stamp(1994, 1, 1, 12, 0, 0), true},
      {{"1.1.94", "12:00:00"}, Stamp(1994, 1, 1, 12, 0, 2), false},
      {{"N8:00:00", "V17:00:00"}, Stamp(1990, 5, 5, 9, 0, 0), true},
      {{"N8:00:00", "V17:00:00"}, Stamp(1990, 5, 5, 18, 0, 0), false},
  });
}

// At 14:20 the word stands for today's date together with a time after 14:00:00. The full hour
// itself fails because the bound is strict, and 15:00 of the day before fails on its date.
TEST_F(StampCriteriaTest, HourWordAtTwentyPastTwo) {
  CheckStamps({
      {{"STUNDE"}, Stamp(1994, 3, 5, 14, 5, 0), true},
      {{"STUNDE"}, Stamp(1994, 3, 5, 14, 0, 0), false},
      {{"STUNDE"}, Stamp(1994, 3, 4, 15, 0, 0), false},
      {{"STUNDE"}, Stamp(1994, 3, 5, 13, 59, 58), false},
  });
}

// Saturday 5 March 1994 puts the week's bound on Sunday 27 February, the day before its Monday, so
// with "N" the Monday passes. The month's and year's bounds are their first days, so 1 March and 1
// January fail with "N".
TEST_F(StampCriteriaTest, RelativeDateWords) {
  CheckStamps({
      {{"HEUTE"}, Stamp(1994, 3, 5, 8, 0, 0), true},
      {{"HEUTE"}, Stamp(1994, 3, 4, 8, 0, 0), false},
      {{"VHEUTE"}, Stamp(1994, 3, 4, 23, 59, 58), true},
      {{"VHEUTE"}, Stamp(1994, 3, 5, 0, 0, 0), false},
      {{"NGESTERN"}, Stamp(1994, 3, 5), true},
      {{"NGESTERN"}, Stamp(1994, 3, 4, 23, 59, 58), false},
      {{"NWOCHE"}, Stamp(1994, 2, 28), true},  // from Monday of this week on
      {{"NWOCHE"}, Stamp(1994, 2, 27), false},
      {{"NMONAT"}, Stamp(1994, 3, 2), true},
      {{"NMONAT"}, Stamp(1994, 3, 1), false},
      {{"NJAHR"}, Stamp(1994, 1, 2), true},
      {{"NJAHR"}, Stamp(1994, 1, 1), false},
  });
}

// ---- Sizes ---------------------------------------------------------------------

TEST(MatchesSizeCriteria, BoundsAreExclusive) {
  struct Case {
    std::initializer_list<const char*> Words;
    int64_t Size;
    bool Passes;
  };
  // Being 64 bits wide, the constant lets products such as 3 * kGiB, or 3221225472, go past the
  // 32-bit range.
  const int64_t kGiB = int64_t(1) << 30;
  // "G=100" acts as above 99 and below 101. "$" starts a hexadecimal number: $80000000 is
  // 2147483648, so 2147483647 is the largest size that passes below it. Cut to 32 bits, 4294967296
  // would become 0 and let an empty file through.
  const Case kCases[] = {
      // The defaults: every real size, 2 GiB and more included.
      {{}, 0, true},
      {{}, 2147483647, true},
      {{}, 2 * kGiB, true},
      {{}, 3 * kGiB, true},
      {{}, int64_t(1) << 40, true},
      {{}, INT64_MAX - 1, true},
      {{}, INT64_MAX, false},
      {{}, -1, false},
      {{"GK100"}, 0, true},
      {{"GK100"}, 99, true},
      {{"GK100"}, 100, false},
      {{"GG100"}, 100, false},
      {{"GG100"}, 101, true},
      {{"GG100"}, 5 * kGiB, true},
      {{"G=100"}, 99, false},
      {{"G=100"}, 100, true},
      {{"G=100"}, 101, false},
      {{"G=0"}, 0, true},
      {{"G=0"}, 1, false},
      {{"GG100", "GK200"}, 101, true},
      {{"GG100", "GK200"}, 199, true},
      {{"GG100", "GK200"}, 200, false},
      {{"GG2147483647"}, 2147483648LL, true},
      {{"GG2147483647"}, 2147483647, false},
      {{"G=4294967296"}, 4294967296LL, true},
      {{"G=4294967296"}, 0, false},  // no 32-bit wrap
      {{"GK$80000000"}, 2 * kGiB - 1, true},
      {{"GK$80000000"}, 2 * kGiB, false},
  };
  for (const Case& k : kCases) {
    std::string words;
    for (const char* w : k.Words) words += std::string(" -") + w;
    Criteria(k.Words);
    EXPECT_EQ(MatchesSizeCriteria(k.Size), k.Passes) << words << " size " << k.Size;
  }
}

}  // namespace
