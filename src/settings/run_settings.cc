/*
 * Holds the run's state and restores its start values: all bytes are zeroed first, since that
 * would wipe the nonzero values set after it.
 */
#include "settings/run_settings.h"

RunSettings Settings;

void ResetRunSettings() {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&Settings);
  for (uint32_t i = 0; i < sizeof Settings; ++i) bytes[i] = 0;
  Settings.Changes.AttrToSet = kNoAttrChange;
  Settings.Changes.AttrToClear = kNoAttrChange;
  Settings.Criteria.SizeAbove = -1;
  Settings.Criteria.SizeBelow = INT64_MAX;
  Settings.EntryBeforeContents = 1;
  Settings.Columns.ShowName = Settings.Columns.ShowAttributes = Settings.Columns.ShowSize = 1;
  Settings.Columns.ShowDate = Settings.Columns.ShowTime = 1;
  static const uint16_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Index 0 is January; February starts at 28.
  for (int i = 0; i < 12; ++i) Settings.Criteria.DaysInMonth[i] = kDaysInMonth[i];
  Settings.Pager.LinesOnPage = 3;
  // Zero is a valid DOS handle, so -1 stands for none.
  Settings.BatchFile = -1;
}
