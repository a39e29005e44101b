// Duplicate names: the first entry of each name is recorded; later entries
// of the name find its record.
#ifndef LUPOR_SEARCH_DUPLICATES_H
#define LUPOR_SEARCH_DUPLICATES_H

#include <stdint.h>

#include "platform/dos_services.h"
#include "search/walk_frame.h"

struct DupRecord {
  uint8_t* DirectoryPath;  // the whole path, in memory of its own
  uint32_t DirectoryLength;
  uint8_t Attributes;
  PackedStamp Stamp;
  int64_t Size;
  NameText Name;
  uint32_t Count;  // later entries of this name looked up so far
  DupRecord* Next;
};

// Starts the list afresh with an empty first record ("/DOPPELT").
void StartDuplicateList();
// Looks the frame's entry up by name. Returns the record of an earlier
// entry of the same name (its count raised by 1), or null after recording
// this entry as the first of its name.
DupRecord* LookUpName(WalkFrame& frame);

#endif
