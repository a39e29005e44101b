// The criterion parsers with the English edition's letters, words and date
// form (month, day, year, separated by "/").
#include "criteria/criterion_parsers.h"

#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "criteria/criterion_tests.h"
#include "criteria_helpers.h"
#include "fake/fake_machine.h"
#include "settings/run_settings.h"

namespace {

// The clock stands at a known Saturday, from which the relative words take their dates.
class EnglishParserTest : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    Machine.SetClock(1994, 3, 5, 6, 14, 20, 0);  // Saturday 5 March 1994
  }
};

// Compares the three fields one by one, so a failure names the wrong field, though it is reported
// at a line in this helper and not at the call.
void ExpectDate(const DateBound& d, int year, int month, int day) {
  EXPECT_EQ(d.Year, year);
  EXPECT_EQ(d.Month, month);
  EXPECT_EQ(d.Day, day);
}

// "1/2/94" is 2 January. A first number of 13 is refused and not taken for the day, and days are
// checked against their month: 29 February exists in 1996 but not in 1994, and April has no 31st.
TEST_F(EnglishParserTest, DatesReadMonthFirst) {
  StampFields record = {};
  EXPECT_EQ(ParseStampText(SpanOf("1/2/94"), record), kDateValue);
  EXPECT_EQ(record.Month, 1);
  EXPECT_EQ(record.Day, 2);
  EXPECT_EQ(record.Year, 1994);
  // With two numbers only, the last one serves as day and year alike: 24 becomes 2024, and the
  // clock's 1994 is not used.
  EXPECT_EQ(ParseStampText(SpanOf("12/24"), record), kDateValue);  // year from the day digits
  EXPECT_EQ(record.Year, 2024);
  EXPECT_EQ(ParseStampText(SpanOf("2/29/96"), record), kDateValue);
  EXPECT_EQ(ParseStampText(SpanOf("2/29/94"), record), kNoStampValue);
  EXPECT_EQ(ParseStampText(SpanOf("4/31/94"), record), kNoStampValue);
  EXPECT_EQ(ParseStampText(SpanOf("13/1/94"), record), kNoStampValue);
  EXPECT_EQ(ParseStampText(SpanOf("1.2.94"), record), kNoStampValue);  // the dot is no separator here
  EXPECT_EQ(ParseStampText(SpanOf("12:30"), record), kTimeValue);
}

TEST_F(EnglishParserTest, BeforeAndAfterLetters) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("B1/2/94"));
  ExpectDate(Settings.Criteria.BeforeDate, 1994, 1, 2);
  ASSERT_TRUE(ApplyCriterion("A12/31/1993"));
  ExpectDate(Settings.Criteria.AfterDate, 1993, 12, 31);
  // The second criterion adds its flag to the first. Together the strict bounds, after 31 December
  // 1993 and before 2 January 1994, leave 1 January as the one day that passes.
  EXPECT_EQ(Settings.Criteria.StampCriteria, kBeforeDate | kAfterDate);
  EXPECT_TRUE(MatchesStampCriteria(fake::Stamp(1994, 1, 1)));
  EXPECT_FALSE(MatchesStampCriteria(fake::Stamp(1994, 1, 2)));
  EXPECT_FALSE(MatchesStampCriteria(fake::Stamp(1993, 12, 31)));

  // The prefix works in small letters too, and a time goes to its own bound beside the date
  // already set.
  ASSERT_TRUE(ApplyCriterion("b12:00:00"));
  EXPECT_EQ(Settings.Criteria.BeforeTime.Hour, 12);
  // The prefixes "V" and "N" of the other letter set are refused here, even before a well-formed
  // date.
  EXPECT_FALSE(ApplyCriterion("V1/2/94"));
  EXPECT_FALSE(ApplyCriterion("N1/2/94"));
  EXPECT_FALSE(ApplyCriterion("13/1/94"));
}

// What follows the letter decides. Alone it asks for 0x20 to be clear and sets no stamp criterion;
// before a date it sets the after bound. Both can hold at once, so the later date must leave the
// attribute mask as it was.
TEST_F(EnglishParserTest, ALetterIsArchiveAloneAndAfterBeforeADate) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("A"));
  EXPECT_EQ(Settings.Criteria.AttrMustBeClear, 0x20);
  EXPECT_EQ(Settings.Criteria.StampCriteria, 0);
  ASSERT_TRUE(ApplyCriterion("A1/2/94"));
  ExpectDate(Settings.Criteria.AfterDate, 1994, 1, 2);
  EXPECT_EQ(Settings.Criteria.StampCriteria, kAfterDate);
  EXPECT_EQ(Settings.Criteria.AttrMustBeClear, 0x20);
}

// The settings are not reset between words, since each accepted one fills a bound of its own: on,
// after, before and the hour's time.
TEST_F(EnglishParserTest, RelativeWords) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("today"));
  ExpectDate(Settings.Criteria.OnDate, 1994, 3, 5);
  ASSERT_TRUE(ApplyCriterion("AYESTERDAY"));
  ExpectDate(Settings.Criteria.AfterDate, 1994, 3, 4);
  ASSERT_TRUE(ApplyCriterion("BWEEK"));
  // Monday of this week is 28 February, and the bound is the day before it, 27 February.
  ExpectDate(Settings.Criteria.BeforeDate, 1994, 2, 27);
  ASSERT_TRUE(ApplyCriterion("hour"));
  EXPECT_EQ(Settings.Criteria.AfterTime.Hour, 14);
  // The hour word takes no prefix in either direction, unlike the date words.
  EXPECT_FALSE(ApplyCriterion("AHOUR"));
  EXPECT_FALSE(ApplyCriterion("BHOUR"));
  EXPECT_FALSE(ApplyCriterion("HEUTE"));
  EXPECT_FALSE(ApplyCriterion("STUNDE"));
}

// A date to set is a single day, so MONTH becomes 1 March 1994. HOUR names no day and is refused.
TEST_F(EnglishParserTest, DateToSet) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyChange("1/2/94"));
  EXPECT_EQ(Settings.Changes.DateToSet.Year, 1994);
  EXPECT_EQ(Settings.Changes.DateToSet.Month, 1);
  EXPECT_EQ(Settings.Changes.DateToSet.Day, 2);
  ASSERT_TRUE(ApplyChange("MONTH"));
  EXPECT_EQ(Settings.Changes.DateToSet.Month, 3);
  EXPECT_EQ(Settings.Changes.DateToSet.Day, 1);
  EXPECT_FALSE(ApplyChange("HOUR"));
}

// Each bound is replaced by the latest word that sets it. The refused "gK500" must leave 500 in
// place, and "g=7" then overwrites both the 10 and the 500 with 6 and 8, between which only 7
// lies.
TEST(EnglishSizeCriterion, LessIsL) {
  ResetRunSettings();
  ASSERT_TRUE(ApplyCriterion("gL500"));
  EXPECT_EQ(Settings.Criteria.SizeBelow, 500);
  EXPECT_TRUE(MatchesSizeCriteria(499));
  EXPECT_FALSE(MatchesSizeCriteria(500));
  EXPECT_FALSE(ApplyCriterion("gK500"));
  EXPECT_EQ(Settings.Criteria.SizeBelow, 500);
  ASSERT_TRUE(ApplyCriterion("gG10"));
  ASSERT_TRUE(ApplyCriterion("g=7"));
  EXPECT_EQ(Settings.Criteria.SizeAbove, 6);
  EXPECT_EQ(Settings.Criteria.SizeBelow, 8);
}

// The letters name the full set of columns to show, so those not named are switched off.
TEST(EnglishColumnLetters, SizeIsSAndTimeIsT) {
  ResetRunSettings();
  ASSERT_TRUE(ParseColumnLetters(SpanOf("ST")));
  EXPECT_EQ(Settings.Columns.ShowName, 0);
  EXPECT_EQ(Settings.Columns.ShowAttributes, 0);
  EXPECT_EQ(Settings.Columns.ShowSize, 1);
  EXPECT_EQ(Settings.Columns.ShowDate, 0);
  EXPECT_EQ(Settings.Columns.ShowTime, 1);
  // A refused word changes nothing: the size column stays on from "ST".
  EXPECT_FALSE(ParseColumnLetters(SpanOf("GZ")));
  EXPECT_FALSE(ParseColumnLetters(SpanOf("V")));
  EXPECT_EQ(Settings.Columns.ShowSize, 1);
  ASSERT_TRUE(ParseColumnLetters(SpanOf("NADST")));
  // Each flag counts as 1 when shown, so a sum of 5 means that all five columns are on.
  EXPECT_EQ(Settings.Columns.ShowName + Settings.Columns.ShowAttributes + Settings.Columns.ShowSize + Settings.Columns.ShowDate +
                Settings.Columns.ShowTime,
            5);
}

}  // namespace
