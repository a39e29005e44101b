// RunSettings: the one record of a run's state.
//
// One global instance lives for the whole process. It is a record of parts,
// each declared by the room that owns it (the criteria, the changes, the
// listing's columns, the duplicate-name index, the pager and the totals),
// and of the run's own fields: the command line's options and lists, the
// parser's working values, the batch file and the count of entries found.
// This header includes only the parts' headers and the platform's types, so
// a room reaches its part without including the run, and nothing here
// calls anything. ResetRunSettings puts the record back into its
// program-start state, so a test can run the whole program many times in
// one process. Fields are grouped as the record lists them: first those
// with a given start value, then those that start at zero.
//
// Widths go beyond 16 bits wherever 16 bits would lose results: counts and
// cluster sizes are 32 bits, sizes and totals 64 bits, and paths and words
// are held whole up to the machine's capacities.
#ifndef LUPOR_SETTINGS_RUN_SETTINGS_H
#define LUPOR_SETTINGS_RUN_SETTINGS_H

#include <stdint.h>

#include "console/pager_settings.h"
#include "console/total_settings.h"
#include "criteria/criteria_settings.h"
#include "platform/dos_services.h"
#include "platform/limits.h"
#include "platform/text.h"
#include "search/change_settings.h"
#include "search/column_settings.h"
#include "search/duplicate_settings.h"

constexpr uint8_t kMaxDrives = 5;
constexpr uint8_t kMaxMasks = 5;
constexpr uint8_t kMaxPatterns = 5;

// ParseError codes.
constexpr uint16_t kParseOk = 0;
constexpr uint16_t kBadParameter = 1;
constexpr uint16_t kBadOccupiedSuffix = 7;
constexpr uint16_t kBadDriveLetter = 99;

constexpr uint32_t kBatchBufferBytes = 512;

typedef Text<kWordCapacity> WordText;

struct RunSettings {
  // ---- The rooms' parts; start values in their headers ----
  CriteriaSettings Criteria;
  ChangeSettings Changes;
  ColumnSettings Columns;
  DuplicateSettings Duplicates;
  PagerSettings Pager;
  TotalSettings Totals;

  // ---- Fields with start values ----
  uint8_t ContentSearch;        // 0
  uint8_t EntryBeforeContents;  // 1
  uint8_t AllDrives;            // 0
  uint8_t StopAfterFirst;       // 0
  uint8_t BatchOpen;            // 0
  uint8_t ExactCase;            // 0
  uint8_t MaskCount;            // 0
  uint8_t PatternCount;         // 0
  uint8_t DriveCount;           // 0

  // ---- Fields that start at zero ----
  uint32_t ParamIndex;
  uint32_t WorkPos;
  uint32_t WorkIndex;
  uint32_t MarkerColumn;
  uint16_t ParseError;
  PathText StartPath;
  PathText StartDirectory;
  WordText CurrentParam;
  WordText BatchTextBefore;
  WordText BatchTextAfter;
  // The batch file: its handle, write buffer, and what was asked for, kept
  // until the whole command line has been accepted.
  FileHandle BatchFile;     // -1
  uint32_t BatchBuffered;
  uint8_t BatchBuffer[kBatchBufferBytes];
  uint8_t BatchRequested;   // a batch parameter was accepted
  uint8_t BatchExtend;      // "==": extend instead of create
  uint32_t BatchParamIndex; // first word of the batch parameter, for the marker
  uint32_t BatchMarkerColumn;
  WordText BatchName;
  int64_t BatchPosition;    // where the next write lands in the file
  int64_t BatchWholeEnd;    // the end of its last whole line
  uint8_t BatchWriteFailed; // a write failed: the file was cut back, no more lines
  uint32_t FoundCount;
  uint8_t EveryNameMatches;  // a mask takes every name: set when the walks are planned
  WordText Patterns[kMaxPatterns];
  WordText Masks[kMaxMasks];
  uint8_t Drives[kMaxDrives];  // drive letters
  uint16_t SavedAttributes;
};

extern RunSettings Settings;

// Puts Settings into its program-start state.
void ResetRunSettings();

#endif
