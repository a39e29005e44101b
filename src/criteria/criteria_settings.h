// The criteria of a run: what an entry's attributes, stamp and size must
// meet, as the criterion parsers store it and the criterion tests read it,
// and the calendar's own working values. One part of RunSettings
// (settings/run_settings.h); start values in the comments.
#ifndef LUPOR_CRITERIA_CRITERIA_SETTINGS_H
#define LUPOR_CRITERIA_CRITERIA_SETTINGS_H

#include <stdint.h>

// A date and time as six numbers; see criteria/calendar.h.
struct StampFields {
  uint16_t Year, Month, Day, Hour, Minute, Second;
};
struct DateBound {
  uint16_t Year, Month, Day;
};
struct TimeBound {
  uint16_t Hour, Minute, Second;
};

// Bits of StampCriteria.
constexpr uint16_t kOnDate = 0x01;
constexpr uint16_t kAtTime = 0x02;
constexpr uint16_t kAfterDate = 0x04;
constexpr uint16_t kAfterTime = 0x08;
constexpr uint16_t kBeforeDate = 0x10;
constexpr uint16_t kBeforeTime = 0x20;

struct CriteriaSettings {
  uint8_t AttrMustBeSet;     // 0
  uint8_t AttrMustBeClear;   // 0
  uint16_t StampCriteria;    // 0
  int64_t SizeAbove;         // -1
  int64_t SizeBelow;         // INT64_MAX
  uint16_t DaysInMonth[12];  // 31, 28, 31, ...
  uint16_t TodayWeekday;     // 0
  StampFields ParsedStamp;
  DateBound OnDate;
  TimeBound AtTime;
  DateBound BeforeDate;
  TimeBound BeforeTime;
  DateBound AfterDate;
  TimeBound AfterTime;
};

#endif
