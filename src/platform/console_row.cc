#include "platform/console_row.h"

namespace {

void BlankAll(ConsoleRow& row) {
  for (uint32_t i = 0; i < kMaxScreenColumns; ++i) row.Cells[i] = ' ';
}

// A new row: the cells beyond the width are blank already (the width is
// only ever set with them blanked).
void BlankCells(ConsoleRow& row) {
  for (uint32_t i = 0; i < row.Width; ++i) row.Cells[i] = ' ';
}

}  // namespace

void ResetConsoleRow(ConsoleRow& row, uint8_t width) {
  row.Width = width ? width : 1;
  row.Column = 0;
  BlankAll(row);
}

void SetConsoleRowWidth(ConsoleRow& row, uint8_t width) {
  row.Width = width ? width : 1;
  for (uint32_t i = row.Width; i < kMaxScreenColumns; ++i) row.Cells[i] = ' ';
  if (row.Column >= row.Width) row.Column = uint8_t(row.Width - 1);
}

void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes) {
  // A listing line is a run of shown bytes between two line ends: each
  // run is copied into the row at once, up to the row's end.
  const uint8_t* at = bytes.Data;
  const uint8_t* end = at + bytes.Length;
  while (at < end) {
    uint8_t c = *at;
    if (c == '\r') {
      row.Column = 0;
      ++at;
      continue;
    }
    if (c == '\n') {
      BlankCells(row);
      ++at;
      continue;
    }
    uint8_t* cell = row.Cells + row.Column;
    uint32_t room = uint32_t(row.Width - row.Column);
    uint32_t left = uint32_t(end - at);
    const uint8_t* stop = at + (left < room ? left : room);
    const uint8_t* from = at;
    while (at < stop && *at != '\r' && *at != '\n') *cell++ = *at++;
    row.Column = uint8_t(row.Column + (at - from));
    if (row.Column == row.Width) {
      row.Column = 0;
      BlankCells(row);
    }
  }
}

uint32_t CursorMoveBytes(const ConsoleRow& row, uint8_t column, uint8_t* out) {
  if (column >= row.Width) column = uint8_t(row.Width - 1);
  uint32_t n = 0;
  uint8_t from = row.Column;
  if (column < from) {
    out[n++] = '\r';
    from = 0;
  }
  for (uint8_t i = from; i < column; ++i) out[n++] = row.Cells[i];
  return n;
}
