// Parsers of criterion, change, column, byte-sequence and mask parameters.
#include "criteria/criterion_parsers.h"

#include "criteria/calendar.h"
#include "lang/edition.h"

namespace {

constexpr uint8_t kNoHexDigit = 99;
constexpr uint8_t kTimeSeparator = ':';
constexpr uint8_t kSizeLetter = 'G';
constexpr uint8_t kSizeGreater = 'G';
constexpr uint8_t kSizeEqual = '=';
constexpr uint16_t kFirstDateYear = 1980;
constexpr uint16_t kLastDateYear = 2099;
// The last year a packed stamp can hold (1980 + 127).
constexpr uint16_t kLastStampYear = 2107;
// Marks TimeToSet as present (its year is otherwise 0).
constexpr uint16_t kTimeToSetPresent = 1;

// Attribute letters in the order of their bits, 0x01 to 0x80.
constexpr char kAttrLetters[] = "rhsvdaun";

// The leading characters of a field of one or two characters that ends at a
// separator: the single character when the separator stands second,
// otherwise the first two (any more before the separator are skipped).
ByteSpan ShortField(ByteSpan text, uint8_t separator) {
  if (text.Length >= 2 && text.Data[1] == separator) return SubSpan(text, 0, 1);
  return SubSpan(text, 0, 2);
}

// Converts a field and keeps its low 16 bits, as every stamp field does.
bool ConvertField(ByteSpan text, uint16_t& field) {
  int64_t value;
  if (!ConvertNumber(text, value)) return false;
  field = static_cast<uint16_t>(value);
  return true;
}

bool SpanIs(ByteSpan text, const char* word) { return SpansEqual(text, SpanOf(word)); }

// The relative words; returns the StampValueKind, or kNoStampValue when the
// text is none of them.
uint8_t ParseRelativeWord(ByteSpan text, StampFields& record) {
  if (SpanIs(text, Edition.WordToday)) { DateToday(record); return kDateValue; }
  if (SpanIs(text, Edition.WordYesterday)) { DateYesterday(record); return kDateValue; }
  if (SpanIs(text, Edition.WordWeek)) { DateLastSunday(record); return kDateValue; }
  if (SpanIs(text, Edition.WordMonth)) { DateMonthStart(record); return kDateValue; }
  if (SpanIs(text, Edition.WordYear)) { DateYearStart(record); return kDateValue; }
  if (SpanIs(text, Edition.WordHour)) { StampHourStart(record); return kDateAndTimeValue; }
  return kNoStampValue;
}

// Two-digit and three-digit years: below 1980, 80 and up count from 1900,
// the rest from 2000.
uint16_t CompleteYear(uint16_t year) {
  if (year >= kFirstDateYear) return year;
  return static_cast<uint16_t>(year + (year >= 80 ? 1900 : 2000));
}

// A date text: three fields in the edition's order, separated by its
// separator. The first two are one or two characters long; the year is the
// rest (with only two fields, the second one's digits again).
uint8_t ParseDateText(ByteSpan text, StampFields& record) {
  const uint8_t separator = Edition.DateSeparator;
  uint16_t first, second, year;
  if (!ConvertField(ShortField(text, separator), first)) return kNoStampValue;
  ByteSpan rest = SubSpan(text, static_cast<uint32_t>(FindByte(text, separator)) + 1);
  if (!ConvertField(ShortField(rest, separator), second)) return kNoStampValue;
  int32_t next = FindByte(rest, separator);
  ByteSpan yearText = next < 0 ? rest : SubSpan(rest, static_cast<uint32_t>(next) + 1);
  // A year that does not convert is rejected, never taken as 0, and so is
  // one too large for its field: its low bits would name another year.
  int64_t writtenYear;
  if (!ConvertNumber(yearText, writtenYear) || writtenYear < 0 || writtenYear > kLastDateYear)
    return kNoStampValue;
  year = static_cast<uint16_t>(writtenYear);
  year = CompleteYear(year);

  uint16_t day = first, month = second;
  if (Edition.DateOrder == kMonthDayYear) { month = first; day = second; }
  if (year < kFirstDateYear || year > kLastDateYear) return kNoStampValue;
  if (day < 1 || day > MonthLength(year, month)) return kNoStampValue;
  record.Year = year;
  record.Month = month;
  record.Day = day;
  return kDateValue;
}

// A time text: hour and minute of one or two characters, then the second as
// the rest (with only two fields, the minute's digits again). No range check.
uint8_t ParseTimeText(ByteSpan text, StampFields& record) {
  uint16_t hour, minute, second;
  if (!ConvertField(ShortField(text, kTimeSeparator), hour)) return kNoStampValue;
  ByteSpan rest = SubSpan(text, static_cast<uint32_t>(FindByte(text, kTimeSeparator)) + 1);
  // A minute or second that does not convert is rejected, never taken as 0.
  if (!ConvertField(ShortField(rest, kTimeSeparator), minute)) return kNoStampValue;
  int32_t next = FindByte(rest, kTimeSeparator);
  ByteSpan secondText = next < 0 ? rest : SubSpan(rest, static_cast<uint32_t>(next) + 1);
  if (!ConvertField(secondText, second)) return kNoStampValue;
  record.Hour = hour;
  record.Minute = minute;
  record.Second = second;
  return kTimeValue;
}

void CopyDate(const StampFields& from, DateBound& to) {
  to.Year = from.Year;
  to.Month = from.Month;
  to.Day = from.Day;
}
void CopyTime(const StampFields& from, TimeBound& to) {
  to.Hour = from.Hour;
  to.Minute = from.Minute;
  to.Second = from.Second;
}

// The attribute letters into a lower and an upper mask; false when the text
// is empty or holds anything else.
bool ParseAttrLetters(ByteSpan text, uint8_t& lower, uint8_t& upper) {
  if (text.Length == 0) return false;
  lower = upper = 0;
  for (uint32_t i = 0; i < text.Length; ++i) {
    uint8_t c = text.Data[i];
    bool found = false;
    for (uint8_t bit = 0; bit < 8; ++bit) {
      uint8_t letter = static_cast<uint8_t>(kAttrLetters[bit]);
      if (c == letter) { lower |= static_cast<uint8_t>(1u << bit); found = true; }
      if (c == letter - 0x20) { upper |= static_cast<uint8_t>(1u << bit); found = true; }
    }
    if (!found) return false;
  }
  return true;
}

int64_t SaturatingAdd(int64_t value, int64_t step) {
  if (step > 0 && value > INT64_MAX - step) return INT64_MAX;
  if (step < 0 && value < INT64_MIN - step) return INT64_MIN;
  return value + step;
}

}  // namespace

bool ConvertNumber(ByteSpan text, int64_t& value) {
  value = 0;
  uint32_t i = 0;
  while (i < text.Length && text.Data[i] == ' ') ++i;
  bool negative = false;
  if (i < text.Length && (text.Data[i] == '+' || text.Data[i] == '-')) negative = text.Data[i++] == '-';
  bool hex = i < text.Length && text.Data[i] == '$';
  if (hex) ++i;
  if (i >= text.Length) return false;

  uint64_t magnitude = 0;
  if (hex) {
    // Up to 16 significant digits; leading zeros are free.
    for (; i < text.Length; ++i) {
      uint8_t c = text.Data[i];
      if (c >= 'a' && c <= 'f') c = static_cast<uint8_t>(c - 0x20);
      uint8_t digit = HexDigitValue(c);
      if (digit == kNoHexDigit || magnitude >> 60 != 0) return false;
      magnitude = (magnitude << 4) | digit;
    }
  } else {
    // Within signed 64 bits: up to 2^63 - 1, or 2^63 behind a minus. Both
    // limits share their tens; only the last digit differs.
    constexpr uint64_t limitTens = uint64_t(INT64_MAX) / 10;
    static_assert(limitTens == (uint64_t(1) << 63) / 10, "limits share their tens");
    const uint8_t limitUnits = static_cast<uint8_t>(negative ? 8 : uint64_t(INT64_MAX) % 10);
    for (; i < text.Length; ++i) {
      uint8_t c = text.Data[i];
      if (c < '0' || c > '9') return false;
      uint8_t digit = static_cast<uint8_t>(c - '0');
      if (magnitude > limitTens || (magnitude == limitTens && digit > limitUnits)) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  // Two's complement in unsigned arithmetic, so -2^63 and hexadecimal values
  // with the top bit set come out without overflow.
  if (negative) magnitude = 0 - magnitude;
  value = static_cast<int64_t>(magnitude);
  return true;
}

uint8_t HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return kNoHexDigit;
}

uint8_t ParseStampText(ByteSpan text, StampFields& record) {
  if (text.Length == 0) return kNoStampValue;
  uint8_t kind = ParseRelativeWord(text, record);
  if (kind != kNoStampValue) return kind;
  // A separator in the first position makes no date or time text.
  if (FindByte(text, Edition.DateSeparator) > 0) return ParseDateText(text, record);
  if (FindByte(text, kTimeSeparator) > 0) return ParseTimeText(text, record);
  return kNoStampValue;
}

bool ParseAttrCriterion(ByteSpan text) {
  uint8_t set, clear;
  if (!ParseAttrLetters(text, set, clear)) return false;
  Settings.Criteria.AttrMustBeSet = set;
  Settings.Criteria.AttrMustBeClear = clear;
  return true;
}

bool ParseAttrChange(ByteSpan text) {
  uint8_t set, clear;
  if (!ParseAttrLetters(text, set, clear)) return false;
  Settings.Changes.AttrToSet = set;
  Settings.Changes.AttrToClear = clear;
  return true;
}

bool ParseDateCriterion(ByteSpan text) {
  if (ParseStampText(text, Settings.Criteria.ParsedStamp) == kDateValue) {
    CopyDate(Settings.Criteria.ParsedStamp, Settings.Criteria.OnDate);
    Settings.Criteria.StampCriteria |= kOnDate;
    return true;
  }
  if (text.Length == 0) return false;
  uint8_t prefix = text.Data[0];
  if (prefix != Edition.LetterBefore && prefix != Edition.LetterAfter) return false;
  if (ParseStampText(SubSpan(text, 1), Settings.Criteria.ParsedStamp) != kDateValue) return false;
  if (prefix == Edition.LetterBefore) {
    CopyDate(Settings.Criteria.ParsedStamp, Settings.Criteria.BeforeDate);
    Settings.Criteria.StampCriteria |= kBeforeDate;
  } else {
    CopyDate(Settings.Criteria.ParsedStamp, Settings.Criteria.AfterDate);
    Settings.Criteria.StampCriteria |= kAfterDate;
  }
  return true;
}

bool ParseTimeCriterion(ByteSpan text) {
  StampFields record = {};
  uint8_t kind = ParseStampText(text, record);
  if (kind == kTimeValue) {
    CopyTime(record, Settings.Criteria.AtTime);
    Settings.Criteria.StampCriteria |= kAtTime;
    return true;
  }
  if (kind == kDateAndTimeValue) {
    // The hour word: today, after the start of the current hour.
    CopyDate(record, Settings.Criteria.OnDate);
    CopyTime(record, Settings.Criteria.AfterTime);
    Settings.Criteria.StampCriteria |= kOnDate | kAfterTime;
    return true;
  }
  if (text.Length == 0) return false;
  uint8_t prefix = text.Data[0];
  if (prefix != Edition.LetterBefore && prefix != Edition.LetterAfter) return false;
  if (ParseStampText(SubSpan(text, 1), record) != kTimeValue) return false;
  if (prefix == Edition.LetterBefore) {
    CopyTime(record, Settings.Criteria.BeforeTime);
    Settings.Criteria.StampCriteria |= kBeforeTime;
  } else {
    CopyTime(record, Settings.Criteria.AfterTime);
    Settings.Criteria.StampCriteria |= kAfterTime;
  }
  return true;
}

bool ParseSizeCriterion(ByteSpan text) {
  if (text.Length < 2 || text.Data[0] != kSizeLetter) return false;
  uint8_t relation = text.Data[1];
  if (relation != Edition.LetterLess && relation != kSizeGreater && relation != kSizeEqual) return false;
  int64_t number;
  if (!ConvertNumber(SubSpan(text, 2), number)) return false;
  if (relation == Edition.LetterLess) {
    Settings.Criteria.SizeBelow = number;
  } else if (relation == kSizeGreater) {
    Settings.Criteria.SizeAbove = number;
  } else {
    // Both bounds are exclusive; at the ends of the range they saturate.
    Settings.Criteria.SizeAbove = SaturatingAdd(number, -1);
    Settings.Criteria.SizeBelow = SaturatingAdd(number, 1);
  }
  return true;
}

bool ParseDateToSet(ByteSpan text) {
  StampFields record = {};
  if (ParseStampText(text, record) != kDateValue) return false;
  // Only yesterday or last Sunday seen from the first days of 1980 fall
  // outside a stamp; such a date would wrap when packed.
  if (record.Year < kFirstDateYear || record.Year > kLastStampYear) return false;
  Settings.Changes.DateToSet = record;
  return true;
}

bool ParseTimeToSet(ByteSpan text) {
  StampFields record = {};
  if (ParseStampText(text, record) != kTimeValue) return false;
  // A time to set goes into a file's stamp, which holds only real times.
  if (record.Hour > 23 || record.Minute > 59 || record.Second > 59) return false;
  Settings.Changes.TimeToSet.Hour = record.Hour;
  Settings.Changes.TimeToSet.Minute = record.Minute;
  Settings.Changes.TimeToSet.Second = record.Second;
  Settings.Changes.TimeToSet.Year = kTimeToSetPresent;
  return true;
}

bool ParseColumnLetters(ByteSpan text) {
  uint8_t name = 0, attributes = 0, size = 0, date = 0, time = 0;
  for (uint32_t i = 0; i < text.Length; ++i) {
    uint8_t c = text.Data[i];
    if (c == 'N') name = 1;
    else if (c == 'A') attributes = 1;
    else if (c == Edition.ColumnSizeLetter) size = 1;
    else if (c == 'D') date = 1;
    else if (c == Edition.ColumnTimeLetter) time = 1;
    else return false;
  }
  Settings.Columns.ShowName = name;
  Settings.Columns.ShowAttributes = attributes;
  Settings.Columns.ShowSize = size;
  Settings.Columns.ShowDate = date;
  Settings.Columns.ShowTime = time;
  return true;
}

bool ParseHexBytes(ByteSpan text, WordText& target) {
  if (text.Length < 2) return false;
  for (uint32_t i = 0; i + 1 < text.Length; i += 2) {
    uint8_t high = HexDigitValue(text.Data[i]);
    uint8_t low = HexDigitValue(text.Data[i + 1]);
    if (high == kNoHexDigit || low == kNoHexDigit) return false;
    if (!AppendByte(target, static_cast<uint8_t>(high * 16 + low))) return false;
  }
  return true;
}

bool IsValidMaskText(ByteSpan text) {
  uint8_t depth = 0;
  uint32_t dots = 0;
  for (uint32_t i = 0; i < text.Length; ++i) {
    uint8_t c = text.Data[i];
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    else if (c == '.') ++dots;
    else if ((c >= 0x01 && c <= 0x20) || c == '"' || c == '+' || c == ',' || c == '/' || c == ':' ||
             c == ';' || c == '<' || c == '=' || c == '>' || c == '\\' || c == '|')
      return false;
  }
  return depth == 0 && dots <= 1;
}
