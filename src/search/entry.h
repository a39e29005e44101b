// Entry processing: the tests one entry goes through, and everything done
// for an entry that is found (totals, batch line, changes, count, listing).
#ifndef LUPOR_SEARCH_ENTRY_H
#define LUPOR_SEARCH_ENTRY_H

#include <stdint.h>

#include "platform/dos_services.h"
#include "run/run_settings.h"
#include "search/walker.h"

// One entry to report: the walk's current entry, or the earlier entry of a
// duplicate name taken from its record. Changes write through the pointers.
struct EntryRef {
  ByteSpan Directory;  // without a trailing backslash: "C:" at the root
  const NameText* Name;
  uint8_t* Attributes;
  PackedStamp* Stamp;
  int64_t Size;
};

// The path of a file found: it may be longer than a directory the walker
// searches (see platform/limits.h).
typedef Text<kFullPathCapacity> FullPathText;

// Directory, backslash and name; false when it does not fit.
bool BuildEntryPath(const EntryRef& entry, FullPathText& path);

// Tests the frame's entry and reports it when it is found.
void ProcessEntry(WalkFrame& frame);
// The reporting steps for one entry that passed every test; adds 1 to the
// found counter of `frame`.
void ReportEntry(WalkFrame& frame, EntryRef& entry);

// Letters "RHSVDAUN" of the bits that are set, in that order.
Text<8> AttributeLetters(uint8_t attributes);
// Hour without a leading zero, minute and second in at least two digits:
// 9:05:00. Room for three 16-bit numbers, whatever a stamp holds.
Text<24> TimeText(const StampFields& stamp);
// The date as the edition writes it: 5.3.1994 or 3/5/1994.
Text<24> DateText(const StampFields& stamp);

#endif
