// The edition table: every text, keyword, letter and date form that differs
// between the German and the English edition.
//
// Each executable links exactly one table (edition_de.cc or edition_en.cc);
// nothing tests the edition at run time. Texts are NUL-terminated code page
// 437 bytes.
#ifndef LUPOR_LANG_EDITION_H
#define LUPOR_LANG_EDITION_H

#include <stdint.h>

constexpr uint8_t kUsageLinesBeforePause = 23;  // lines 1 to 23 of the usage screen
constexpr uint8_t kUsageLinesAfterPause = 11;   // lines 24 to 34

// Order of the three numbers of a written date.
constexpr uint8_t kDayMonthYear = 0;
constexpr uint8_t kMonthDayYear = 1;

struct EditionTable {
  const char* UsageBeforePause[kUsageLinesBeforePause];
  const char* UsageAfterPause[kUsageLinesAfterPause];

  // Console and messages.
  const char* PagerPrompt;
  const char* PagerAbort;
  const char* ProgressPrefix;  // 25 characters
  const char* BadParameter;
  const char* BadDriveLetter;
  const char* BatchCannotOpen;

  // Report.
  const char* NothingFound;
  const char* OneFileFound;
  const char* FilesFound;          // behind the number
  const char* SizeLineOne;
  const char* SizeLineMany;
  const char* OccupiesOne;
  const char* OccupiesMany;
  const char* DriveLine;
  const char* HardDiskLine;
  const char* DisketteLine;
  const char* DisketteSingular;
  const char* DisketteCountPlural;
  const char* DuplicatesIncomplete;  // the duplicate index ran out of memory
  const char* BatchIncomplete;       // a write to the batch file failed

  // Option keywords that are words (behind "/").
  const char* KeywordThisDirectory;  // V / THIS
  const char* KeywordExactCase;      // GK / CAP
  const char* KeywordContentsFirst;  // ERSTSUB / FIRSTSUB
  const char* KeywordSumSizes;       // GROESSE / SIZE
  const char* KeywordDuplicates;     // DOPPELT / DUP
  const char* KeywordOccupied;       // BELEGT / USES (prefix)
  const char* KeywordInside;         // INNEN / INSIDE: enter containers met as files

  // Relative date words.
  const char* WordToday;
  const char* WordYesterday;
  const char* WordWeek;
  const char* WordMonth;
  const char* WordYear;
  const char* WordHour;

  // Letters.
  uint8_t LetterBefore;      // V / B
  uint8_t LetterAfter;       // N / A
  uint8_t LetterLess;        // K / L (size criterion)
  uint8_t ColumnSizeLetter;  // G / S
  uint8_t ColumnTimeLetter;  // Z / T

  // Written dates.
  uint8_t DateSeparator;  // '.' / '/'
  uint8_t DateOrder;      // kDayMonthYear / kMonthDayYear
};

extern const EditionTable Edition;

#endif
