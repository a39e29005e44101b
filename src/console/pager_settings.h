// What the console keeps between calls: whether pages pause, the lines
// counted on the page so far and the rows the last listing line took
// beyond its first, and the column PadToColumn blanks up to. One part of
// RunSettings (settings/run_settings.h); start values in the comments.
#ifndef LUPOR_CONSOLE_PAGER_SETTINGS_H
#define LUPOR_CONSOLE_PAGER_SETTINGS_H

#include <stdint.h>

struct PagerSettings {
  uint8_t PauseEachPage;  // 0
  uint8_t LinesOnPage;    // 3
  uint8_t PadColumn;      // 0
  uint8_t ExtraRows;      // 0
};

#endif
