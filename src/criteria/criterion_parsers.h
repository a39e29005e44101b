// Parsers of criterion, change, column, byte-sequence and mask parameters.
//
// Each takes the text after the parameter's leading character (the whole
// word for a mask) and answers true when it accepts it, having stored what
// it means in Settings; a rejected text leaves Settings as it was (but
// ParsedStamp, TodayWeekday when a clock word was read, and the good pairs
// ParseHexBytes appended). Words, letters and the date form come from the
// edition table.
#ifndef LUPOR_CRITERIA_CRITERION_PARSERS_H
#define LUPOR_CRITERIA_CRITERION_PARSERS_H

#include <stdint.h>

#include "platform/text.h"
#include "settings/run_settings.h"

// StampValueKind, the result of ParseStampText.
constexpr uint8_t kNoStampValue = 0;
constexpr uint8_t kDateValue = 1;
constexpr uint8_t kTimeValue = 2;
constexpr uint8_t kDateAndTimeValue = 3;  // the hour word only

// The one number conversion: leading blanks, an optional sign, then decimal
// digits within signed 64 bits or "$" and up to 16 hexadecimal digits of
// either case (the top bit set stands for a negative number). Nothing may
// follow. Returns false, with value 0, when the text breaks a rule.
bool ConvertNumber(ByteSpan text, int64_t& value);

// 0 to 15 for "0".."9" and "A".."F"; 99 for anything else.
uint8_t HexDigitValue(uint8_t c);

// Reads a date text, a time text or a relative word into `record`; fields
// the text does not give keep their values. Returns a StampValueKind.
uint8_t ParseStampText(ByteSpan text, StampFields& record);

bool ParseAttrCriterion(ByteSpan text);  // text as typed
bool ParseDateCriterion(ByteSpan text);  // upper-cased texts from here on
bool ParseTimeCriterion(ByteSpan text);
bool ParseSizeCriterion(ByteSpan text);
bool ParseAttrChange(ByteSpan text);     // text as typed
bool ParseDateToSet(ByteSpan text);
bool ParseTimeToSet(ByteSpan text);
bool ParseColumnLetters(ByteSpan text);
// Appends one byte per pair of hexadecimal digits to `target`.
bool ParseHexBytes(ByteSpan text, WordText& target);
bool IsValidMaskText(ByteSpan text);

#endif
