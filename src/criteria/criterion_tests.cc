// The attribute, stamp and size tests every candidate entry goes through.
#include "criteria/criterion_tests.h"

#include "criteria/calendar.h"
#include "settings/run_settings.h"

namespace {

// Compares two triples field by field as unsigned 16-bit numbers: -1 when
// the first is earlier, 0 when equal, 1 when later.
int CompareTriple(uint16_t a1, uint16_t a2, uint16_t a3, uint16_t b1, uint16_t b2, uint16_t b3) {
  // A later field counts only while the earlier ones are equal: 31 December 1995 ranks before 1
  // January 1996 because the years decide, whatever the month and day say.
  if (a1 != b1) return a1 < b1 ? -1 : 1;
  if (a2 != b2) return a2 < b2 ? -1 : 1;
  if (a3 != b3) return a3 < b3 ? -1 : 1;
  return 0;
}

int CompareDate(const StampFields& entry, const DateBound& bound) {
  return CompareTriple(entry.Year, entry.Month, entry.Day, bound.Year, bound.Month, bound.Day);
}

// Bounds need not be real times, since ParseTimeText checks no ranges: with a bound of 25:00:00,
// 23:59:59 still compares as earlier.
int CompareTime(const StampFields& entry, const TimeBound& bound) {
  return CompareTriple(entry.Hour, entry.Minute, entry.Second, bound.Hour, bound.Minute, bound.Second);
}

}  // namespace

bool MatchesAttrCriteria(uint8_t attributes) {
  // The XOR marks the bits that differ from the required ones, and the AND keeps only required
  // bits the entry lacks. With 0x03 required and 0x01 present, 0x02 remains and the entry fails. A
  // zero mask demands nothing; a bit in both masks can never match.
  return ((attributes ^ Settings.Criteria.AttrMustBeSet) & Settings.Criteria.AttrMustBeSet) == 0 &&
         (attributes & Settings.Criteria.AttrMustBeClear) == 0;
}

bool MatchesStampCriteria(PackedStamp stamp) {
  const uint16_t criteria = Settings.Criteria.StampCriteria;
  // Without a stamp criterion every entry passes, and the stamp is not even unpacked.
  if (criteria == 0) return true;
  StampFields entry = UnpackStamp(stamp);
  // All flagged tests must hold, and dates and times are judged separately: after a date plus
  // after 12:00:00 means afternoons of later days, not every moment past noon of that date.
  if ((criteria & kOnDate) && CompareDate(entry, Settings.Criteria.OnDate) != 0) return false;
  if ((criteria & kAtTime) && CompareTime(entry, Settings.Criteria.AtTime) != 0) return false;
  // The bound itself is excluded here and in the three tests below: an entry dated on the
  // AfterDate day compares as 0 and fails.
  if ((criteria & kAfterDate) && CompareDate(entry, Settings.Criteria.AfterDate) <= 0) return false;
  if ((criteria & kAfterTime) && CompareTime(entry, Settings.Criteria.AfterTime) <= 0) return false;
  if ((criteria & kBeforeDate) && CompareDate(entry, Settings.Criteria.BeforeDate) >= 0) return false;
  if ((criteria & kBeforeTime) && CompareTime(entry, Settings.Criteria.BeforeTime) >= 0) return false;
  return true;
}

bool MatchesSizeCriteria(int64_t size) {
  // Both bounds are exclusive. A criterion of exactly 1000 is stored as 999 and 1001, so only 1000
  // passes; separate "greater" and "less" criteria combine into a range.
  return Settings.Criteria.SizeAbove < size && size < Settings.Criteria.SizeBelow;
}
