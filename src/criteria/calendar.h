// Packed stamps, the calendar, and the relative date words.
#ifndef LUPOR_CRITERIA_CALENDAR_H
#define LUPOR_CRITERIA_CALENDAR_H

#include <stdint.h>

#include "platform/dos_services.h"
#include "criteria/criteria_settings.h"

// Unpacks a DOS stamp into six numbers (year 1980 + 0..127; a damaged stamp
// can give month 0..15 and day 0).
StampFields UnpackStamp(PackedStamp stamp);
// Packs six numbers; each word is an unsigned 16-bit sum with no masking, so
// a field too large for its bits carries into the next (minute 64 adds an
// hour) and bits beyond 16 are lost. An odd second is rounded down.
PackedStamp PackStamp(const StampFields& fields);
// Gregorian leap year.
bool IsLeapYear(uint16_t year);
// Days in `month` (1 to 12) of `year`: Settings.Criteria.DaysInMonth, and 29 for a
// leap February. 0 for a month outside 1 to 12.
uint16_t MonthLength(uint16_t year, uint16_t month);
// Moves year, month and day one calendar day back; the time stays.
void StepBackOneDay(StampFields& fields);

// The relative words. Each reads the clock (and refreshes
// Settings.Criteria.TodayWeekday). The five date words set year, month and day and
// leave the time fields as they were; StampHourStart sets all six.
void DateToday(StampFields& fields);
void DateYesterday(StampFields& fields);
void DateLastSunday(StampFields& fields);
void DateMonthStart(StampFields& fields);
void DateYearStart(StampFields& fields);
void StampHourStart(StampFields& fields);

#endif
