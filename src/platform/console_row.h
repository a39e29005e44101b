// The screen row that the cursor stands on, tracked from the bytes written.
//
// Machines whose output is not a PC screen (a terminal, a redirected file,
// the tests' capture) keep this record so that the cursor column can be read
// back, and move the cursor within the row with plain characters only: a
// carriage return and the row's text again. The same bytes then show the
// same screen on a terminal and in a file printed later.
#ifndef LUPOR_PLATFORM_CONSOLE_ROW_H
#define LUPOR_PLATFORM_CONSOLE_ROW_H

#include <stdint.h>

#include "platform/text.h"

// The widest row a screen may have: the cursor column is one byte.
constexpr uint8_t kMaxScreenColumns = 255;
// The screen where nothing can be asked.
constexpr uint8_t kDefaultScreenColumns = 80;
constexpr uint8_t kDefaultScreenRows = 25;

struct ConsoleRow {
  uint8_t Width;                     // columns of the screen, 1 to kMaxScreenColumns
  uint8_t Column;                    // 0 to Width - 1
  uint8_t Cells[kMaxScreenColumns];  // what the row shows; blanks where nothing was written
};

// Puts the row in its start state: `width` columns, column 0, all blanks.
void ResetConsoleRow(ConsoleRow& row, uint8_t width = kDefaultScreenColumns);
// Takes a new screen width (the terminal was resized); what the row shows
// stays as far as it fits, and the cursor stays inside the row.
void SetConsoleRowWidth(ConsoleRow& row, uint8_t width);
// Follows the bytes as a DOS screen shows them: carriage return to column 0,
// line feed to a new blank row at the same column, any other byte into the
// cell under the cursor; writing past the last column wraps to a new row.
void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes);
// TrackConsoleBytes for bytes that hold no carriage return or line feed.
void TrackShownBytes(ConsoleRow& row, const uint8_t* bytes, uint32_t count);
// TrackConsoleBytes for one byte.
inline void TrackConsoleByte(ConsoleRow& row, uint8_t c) {
  if (c == '\r')
    row.Column = 0;
  else if (c == '\n')
    __builtin_memset(row.Cells, ' ', row.Width);  // a new row: the cells beyond the width are blank
  else
    TrackShownBytes(row, &c, 1);
}
// Writes into `out` (room for kMaxScreenColumns + 1 bytes) the bytes that
// move the cursor to `column` without changing what the row shows, and
// returns their number. The caller writes them and tracks them like any
// output.
uint32_t CursorMoveBytes(const ConsoleRow& row, uint8_t column, uint8_t* out);

#endif
