// The changes a run makes to every entry found: the attributes to set and
// to clear, the date and the time to give it. The criterion parsers store
// them; search/changes.cc makes them. One part of RunSettings
// (settings/run_settings.h); start values in the comments.
#ifndef LUPOR_SEARCH_CHANGE_SETTINGS_H
#define LUPOR_SEARCH_CHANGE_SETTINGS_H

#include <stdint.h>

#include "criteria/criteria_settings.h"

// AttrToSet / AttrToClear value that means "no attribute change asked for".
constexpr uint8_t kNoAttrChange = 0xFF;

struct ChangeSettings {
  uint8_t AttrToSet;      // kNoAttrChange
  uint8_t AttrToClear;    // kNoAttrChange
  StampFields DateToSet;  // Year 0: no date to set
  StampFields TimeToSet;  // Year 0: no time to set
};

#endif
