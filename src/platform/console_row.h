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

constexpr uint8_t kScreenColumns = 80;

struct ConsoleRow {
  uint8_t Column;                 // 0 to 79
  uint8_t Cells[kScreenColumns];  // what the row shows; blanks where nothing was written
};

// Puts the row in its start state: column 0, all blanks.
void ResetConsoleRow(ConsoleRow& row);
// Follows the bytes as a DOS screen shows them: carriage return to column 0,
// line feed to a new blank row at the same column, any other byte into the
// cell under the cursor; writing past column 79 wraps to a new row.
void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes);
// Writes into `out` (room for kScreenColumns + 1 bytes) the bytes that move
// the cursor to `column` without changing what the row shows, and returns
// their number. The caller writes them and tracks them like any output.
uint32_t CursorMoveBytes(const ConsoleRow& row, uint8_t column, uint8_t* out);

#endif
