// The listing's columns: which ones the listing line of an entry found
// shows, and the line itself while it is built. The column parser stores
// the choice; search/entry.cc builds and writes the line. One part of
// RunSettings (settings/run_settings.h); start values in the comments.
#ifndef LUPOR_SEARCH_COLUMN_SETTINGS_H
#define LUPOR_SEARCH_COLUMN_SETTINGS_H

#include <stdint.h>

#include "platform/limits.h"
#include "platform/text.h"

typedef Text<kListingCapacity> ListingText;

struct ColumnSettings {
  uint8_t ShowName, ShowAttributes, ShowSize, ShowDate, ShowTime;  // 1 each
  ListingText ListingLine;
};

#endif
