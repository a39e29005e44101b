// Packed stamps, the calendar, and the relative date words.
#include "criteria/calendar.h"

#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "settings/run_settings.h"

namespace {

// Checks stamp packing, month and leap-year arithmetic and the relative date words against tables
// of wanted results. SameFields compares all six fields and prints both sides when they differ.
// The packing and step-back tests work on plain values, while the word tests build on ClockTest,
// which resets the run settings and makes a fake machine current. Its clock has to be set before a
// word is applied, since the word reads it at that moment.
StampFields Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return StampFields{uint16_t(year), uint16_t(month), uint16_t(day),
                     uint16_t(hour), uint16_t(minute), uint16_t(second)};
}

// The cast comes before the shift because a uint16_t is promoted to int, where a date word from
// 0x8000 up would overflow when moved 16 bits left.
PackedStamp Words(uint16_t date, uint16_t time) { return (PackedStamp(date) << 16) | time; }

::testing::AssertionResult SameFields(const StampFields& got, const StampFields& want) {
  if (got.Year == want.Year && got.Month == want.Month && got.Day == want.Day &&
      got.Hour == want.Hour && got.Minute == want.Minute && got.Second == want.Second)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << got.Year << "-" << got.Month << "-" << got.Day << " " << got.Hour << ":" << got.Minute
         << ":" << got.Second << ", want " << want.Year << "-" << want.Month << "-" << want.Day
         << " " << want.Hour << ":" << want.Minute << ":" << want.Second;
}

TEST(UnpackStamp, Fields) {
  struct Case {
    uint16_t Date, Time;
    StampFields Want;
  };
  // The date word holds the year less 1980, month and day in 7, 4 and 5 bits; the time word holds
  // hour, minute and half the second in 5, 6 and 5. Unpacking checks no ranges: with all bits set,
  // 127 gives 2107 and 31 doubles to second 62.
  const Case kCases[] = {
      {0, 0, Fields(1980, 0, 0)},                                       // no valid date
      {(14 << 9) | (3 << 5) | 5, (9 << 11) | (5 << 5) | 0, Fields(1994, 3, 5, 9, 5, 0)},
      {0, (23 << 11) | (59 << 5) | 29, Fields(1980, 0, 0, 23, 59, 58)},
      {0xFFFF, 0xFFFF, Fields(2107, 15, 31, 31, 63, 62)},               // every bit set
      {(119 << 9) | (12 << 5) | 31, 0, Fields(2099, 12, 31)},
  };
  for (const Case& k : kCases)
    EXPECT_TRUE(SameFields(UnpackStamp(Words(k.Date, k.Time)), k.Want)) << std::hex << k.Date << " " << k.Time;
}

TEST(PackStamp, Words) {
  struct Case {
    StampFields In;
    uint16_t Date, Time;
  };
  // An oversized field spills into the next by addition. Minute 64 shifted by 5 is 2048, one hour
  // step, so 12 becomes 13. The day row tells adding from OR-ing: month 1 and day 32 both set bit
  // 5, their sum is month 2, day 0, and an OR would leave month 1.
  const Case kCases[] = {
      {Fields(2099, 12, 31, 23, 59, 59), (119 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {Fields(1980, 1, 1, 0, 0, 1), (0 << 9) | (1 << 5) | 1, 0},       // odd second rounds down
      {Fields(1994, 3, 5, 12, 64, 0), (14 << 9) | (3 << 5) | 5, 13 << 11},  // minute 64 carries an hour
      {Fields(1994, 16, 1), (15 << 9) | (0 << 5) | 1, 0},              // month 16 carries a year
      {Fields(1994, 1, 32), (14 << 9) | (2 << 5) | 0, 0},              // day 32 carries a month
      {Fields(1980, 1, 1, 32, 0, 0), (1 << 5) | 1, 0},                 // hour 32 is lost beyond 16 bits
  };
  for (const Case& k : kCases) {
    PackedStamp stamp = PackStamp(k.In);
    EXPECT_EQ(stamp >> 16, k.Date) << k.In.Year << "-" << k.In.Month << "-" << k.In.Day;
    EXPECT_EQ(stamp & 0xFFFF, k.Time) << k.In.Hour << ":" << k.In.Minute << ":" << k.In.Second;
  }
}

TEST(PackStamp, RoundTripsEveryStampDate) {
  ResetRunSettings();
  for (int year = 1980; year <= 2107; ++year)
    for (int month = 1; month <= 12; ++month) {
      // The second is even because a stamp keeps half of it, so 59 would come back as 58. The last
      // day of the month brings in 29 February.
      StampFields in = Fields(year, month, MonthLength(uint16_t(year), uint16_t(month)), 23, 59, 58);
      EXPECT_TRUE(SameFields(UnpackStamp(PackStamp(in)), in));
    }
}

TEST(IsLeapYear, GregorianRule) {
  struct Case {
    int Year;
    bool Leap;
  };
  const Case kCases[] = {{1980, true}, {1996, true}, {2000, true}, {2004, true},
                         {1994, false}, {2100, false}, {1900, false}, {2400, true}};
  for (const Case& k : kCases) EXPECT_EQ(IsLeapYear(uint16_t(k.Year)), k.Leap) << k.Year;
}

TEST(StepBackOneDay, AcrossMonthAndYearEnds) {
  ResetRunSettings();
  struct Case {
    StampFields From, Want;
  };
  // The step works on fields, not on a packed stamp, so it can reach 1979, a year no stamp can
  // hold.
  const Case kCases[] = {
      {Fields(1996, 3, 1), Fields(1996, 2, 29)},  {Fields(2000, 3, 1), Fields(2000, 2, 29)},
      {Fields(1994, 3, 1), Fields(1994, 2, 28)},  {Fields(2100, 3, 1), Fields(2100, 2, 28)},
      {Fields(1994, 1, 1), Fields(1993, 12, 31)}, {Fields(1994, 5, 1), Fields(1994, 4, 30)},
      {Fields(1994, 8, 1), Fields(1994, 7, 31)},  {Fields(1994, 3, 15), Fields(1994, 3, 14)},
      {Fields(1980, 1, 1), Fields(1979, 12, 31)},
  };
  for (const Case& k : kCases) {
    StampFields f = k.From;
    f.Hour = 13, f.Minute = 14, f.Second = 15;
    StampFields want = k.Want;
    want.Hour = 13, want.Minute = 14, want.Second = 15;  // the time stays
    StepBackOneDay(f);
    EXPECT_TRUE(SameFields(f, want));
  }
}

// The relative words on a given clock, each starting from a record whose time
// fields must stay (all but the hour word).
class RelativeWordsTest : public ClockTest {
 protected:
  // Year 1 is in none of the expected dates, so a word that left the date alone would fail.
  StampFields Apply(void (*word)(StampFields&)) {
    StampFields f = Fields(1, 2, 3, 7, 8, 9);
    word(f);
    return f;
  }
};

TEST_F(RelativeWordsTest, OnChosenDays) {
  struct Case {
    const char* Name;
    // The weekday runs from 0 for Sunday to 6 for Saturday and is handed to the clock beside the
    // date, so a new row must give the one that fits.
    int Year, Month, Day, Weekday;
    StampFields Today, Yesterday, LastSunday, MonthStart, YearStart;
  };
  // On a Sunday the last Sunday is a week back, not today: 6 March 1994 gives 27 February. On
  // Wednesday, 2 January 1991, it is three days back, 30 December 1990.
  const Case kCases[] = {
      {"Monday", 1994, 3, 7, 1, Fields(1994, 3, 7), Fields(1994, 3, 6), Fields(1994, 3, 6),
       Fields(1994, 3, 1), Fields(1994, 1, 1)},
      {"Sunday", 1994, 3, 6, 0, Fields(1994, 3, 6), Fields(1994, 3, 5), Fields(1994, 2, 27),
       Fields(1994, 3, 1), Fields(1994, 1, 1)},
      {"Saturday", 1994, 3, 5, 6, Fields(1994, 3, 5), Fields(1994, 3, 4), Fields(1994, 2, 27),
       Fields(1994, 3, 1), Fields(1994, 1, 1)},
      {"Wednesday across the year end", 1991, 1, 2, 3, Fields(1991, 1, 2), Fields(1991, 1, 1),
       Fields(1990, 12, 30), Fields(1991, 1, 1), Fields(1991, 1, 1)},
      {"Sunday after a leap day", 1996, 3, 3, 0, Fields(1996, 3, 3), Fields(1996, 3, 2),
       Fields(1996, 2, 25), Fields(1996, 3, 1), Fields(1996, 1, 1)},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.Name);
    Machine.SetClock(k.Year, k.Month, k.Day, k.Weekday, 23, 59, 59);
    auto withTime = [](StampFields f) { f.Hour = 7, f.Minute = 8, f.Second = 9; return f; };
    EXPECT_TRUE(SameFields(Apply(DateToday), withTime(k.Today)));
    EXPECT_TRUE(SameFields(Apply(DateYesterday), withTime(k.Yesterday)));
    EXPECT_TRUE(SameFields(Apply(DateLastSunday), withTime(k.LastSunday)));
    // The shared weekday ends at the Sunday the word arrived at, not at the clock's day. Check it
    // before the next word, which overwrites it.
    EXPECT_EQ(Settings.Criteria.TodayWeekday, 0);
    EXPECT_TRUE(SameFields(Apply(DateMonthStart), withTime(k.MonthStart)));
    EXPECT_EQ(Settings.Criteria.TodayWeekday, k.Weekday);  // refreshed by every word
    EXPECT_TRUE(SameFields(Apply(DateYearStart), withTime(k.YearStart)));
  }
}

TEST_F(RelativeWordsTest, HourStartSetsAllSixFields) {
  Machine.SetClock(1994, 3, 5, 6, 14, 59, 59);
  EXPECT_TRUE(SameFields(Apply(StampHourStart), Fields(1994, 3, 5, 14, 0, 0)));
  Machine.SetClock(1994, 3, 5, 6, 0, 0, 0);
  EXPECT_TRUE(SameFields(Apply(StampHourStart), Fields(1994, 3, 5, 0, 0, 0)));
}

TEST_F(RelativeWordsTest, ClockIsReadEachTime) {
  Machine.SetClock(1994, 3, 5, 6);
  EXPECT_TRUE(SameFields(Apply(DateToday), Fields(1994, 3, 5, 7, 8, 9)));
  // The second date must come from the new clock, so a word may not keep the day it read first.
  Machine.SetClock(1994, 3, 6, 0);
  EXPECT_TRUE(SameFields(Apply(DateToday), Fields(1994, 3, 6, 7, 8, 9)));
  EXPECT_EQ(Settings.Criteria.TodayWeekday, 0);
}

TEST_F(RelativeWordsTest, FirstDaysOf1980GiveDatesIn1979) {
  Machine.SetClock(1980, 1, 1, 2);  // a Tuesday
  EXPECT_TRUE(SameFields(Apply(DateYesterday), Fields(1979, 12, 31, 7, 8, 9)));
  EXPECT_TRUE(SameFields(Apply(DateLastSunday), Fields(1979, 12, 30, 7, 8, 9)));
}

}  // namespace
