// Entry processing: the tests one entry goes through, and everything done
// for an entry that is found (totals, batch line, changes, count, listing).
#ifndef LUPOR_SEARCH_ENTRY_H
#define LUPOR_SEARCH_ENTRY_H

#include <stdint.h>

#include "criteria/criteria_settings.h"
#include "platform/dos_services.h"
#include "search/entry_ref.h"
#include "search/walk_frame.h"

// Tests the frame's entry and reports it when it is found.
void ProcessEntry(WalkFrame& frame);
// Tells the machine once, before the first walk, what entry processing
// will ask of every entry (DosPlanWalk).
void PlanWalks();
// The reporting steps for one entry that passed every test; adds 1 to the
// found counter of `frame`.
void ReportEntry(WalkFrame& frame, EntryRef& entry);

// Told of every entry found, after its size is added up and before any
// change is made to it: the entry's directory (without a trailing
// backslash) and its name. The run sets it when each entry found takes a
// line of the batch file; null (the start) tells nobody. A run with one
// set does more than show what it finds (see DosPlanWalk).
typedef void (*FoundHandler)(ByteSpan directory, ByteSpan name);
void SetFoundHandler(FoundHandler handler);

// Letters "RHSVDAUN" of the bits that are set, in that order.
Text<8> AttributeLetters(uint8_t attributes);
// Hour without a leading zero, minute and second in at least two digits:
// 9:05:00. Room for three 16-bit numbers, whatever a stamp holds.
Text<24> TimeText(const StampFields& stamp);
// The date as the edition writes it: 5.3.1994 or 3/5/1994.
Text<24> DateText(const StampFields& stamp);

#endif
