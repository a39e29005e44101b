// Packed stamps, the calendar, and the relative date words.
#include "criteria/calendar.h"

#include "settings/run_settings.h"

namespace {

constexpr uint16_t kFirstStampYear = 1980;
constexpr uint16_t kFebruary = 2;
constexpr uint16_t kDecember = 12;
constexpr uint16_t kSunday = 0;
constexpr uint16_t kSaturday = 6;

// Reads the clock's date into year, month and day, and the day of the week
// into Settings.Criteria.TodayWeekday.
void ReadToday(StampFields& fields) {
  DosDate today = DosGetDate();
  fields.Year = today.Year;
  fields.Month = today.Month;
  fields.Day = today.Day;
  Settings.Criteria.TodayWeekday = today.Weekday;
}

}  // namespace

StampFields UnpackStamp(PackedStamp stamp) {
  uint16_t date = static_cast<uint16_t>(stamp >> 16);
  uint16_t time = static_cast<uint16_t>(stamp);
  StampFields fields;
  fields.Year = static_cast<uint16_t>((date >> 9) + kFirstStampYear);
  fields.Month = (date >> 5) & 15;
  fields.Day = date & 31;
  fields.Hour = time >> 11;
  fields.Minute = (time >> 5) & 63;
  fields.Second = static_cast<uint16_t>((time & 31) * 2);
  return fields;
}

PackedStamp PackStamp(const StampFields& fields) {
  // The sums are taken in 32 bits and cut to 16: the same as 16-bit unsigned
  // arithmetic, carries and lost high bits included.
  uint16_t date = static_cast<uint16_t>(static_cast<uint32_t>(fields.Year - kFirstStampYear) * 512u +
                                        fields.Month * 32u + fields.Day);
  uint16_t time = static_cast<uint16_t>(fields.Hour * 2048u + fields.Minute * 32u + fields.Second / 2u);
  return (static_cast<PackedStamp>(date) << 16) | time;
}

bool IsLeapYear(uint16_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t MonthLength(uint16_t year, uint16_t month) {
  if (month < 1 || month > kDecember) return 0;
  if (month == kFebruary && IsLeapYear(year)) return 29;
  return Settings.Criteria.DaysInMonth[month - 1];
}

void StepBackOneDay(StampFields& fields) {
  if (fields.Day > 1) {
    --fields.Day;
    return;
  }
  if (fields.Month <= 1) {
    fields.Month = kDecember;
    --fields.Year;
  } else {
    --fields.Month;
  }
  fields.Day = MonthLength(fields.Year, fields.Month);
}

void DateToday(StampFields& fields) { ReadToday(fields); }

void DateYesterday(StampFields& fields) {
  ReadToday(fields);
  StepBackOneDay(fields);
}

void DateLastSunday(StampFields& fields) {
  ReadToday(fields);
  // At least one step, so a Sunday gives the Sunday a week earlier.
  do {
    StepBackOneDay(fields);
    uint16_t& weekday = Settings.Criteria.TodayWeekday;
    weekday = weekday == kSunday ? kSaturday : weekday - 1;
  } while (Settings.Criteria.TodayWeekday != kSunday);
}

void DateMonthStart(StampFields& fields) {
  ReadToday(fields);
  fields.Day = 1;
}

void DateYearStart(StampFields& fields) {
  ReadToday(fields);
  fields.Month = 1;
  fields.Day = 1;
}

void StampHourStart(StampFields& fields) {
  ReadToday(fields);
  DosTime now = DosGetTime();
  fields.Hour = now.Hour;
  fields.Minute = 0;
  fields.Second = 0;
}
