// An entry to report and the path that addresses it: what entry processing
// hands to the rooms that act on an entry found (the changes, the duplicate
// names), without their calling back into entry processing.
#ifndef LUPOR_SEARCH_ENTRY_REF_H
#define LUPOR_SEARCH_ENTRY_REF_H

#include <stdint.h>

#include "platform/dos_services.h"
#include "platform/limits.h"
#include "platform/text.h"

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

#endif
