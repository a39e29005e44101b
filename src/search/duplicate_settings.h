// The duplicate-name index of a run: whether only duplicates are reported,
// the list of first entries of each name and the hash index beside it (see
// search/duplicates.cc). One part of RunSettings (settings/run_settings.h);
// every field starts at 0.
#ifndef LUPOR_SEARCH_DUPLICATE_SETTINGS_H
#define LUPOR_SEARCH_DUPLICATE_SETTINGS_H

#include <stdint.h>

struct DupRecord;  // search/duplicates.h

struct DuplicateSettings {
  uint8_t DuplicatesOnly;
  DupRecord* DupListHead;
  DupRecord* DupListNext;
  DupRecord* DupListCurrent;
  DupRecord* DupListTail;
  void* DupIndex;          // search/duplicates.cc: hash index beside the list
  uint8_t DupOutOfMemory;  // the index could not grow: see search/duplicates.h
};

#endif
