#include "platform/console_row.h"

namespace {

void BlankCells(ConsoleRow& row) {
  for (uint32_t i = 0; i < kMaxScreenColumns; ++i) row.Cells[i] = ' ';
}

}  // namespace

void ResetConsoleRow(ConsoleRow& row, uint8_t width) {
  row.Width = width ? width : 1;
  row.Column = 0;
  BlankCells(row);
}

void SetConsoleRowWidth(ConsoleRow& row, uint8_t width) {
  row.Width = width ? width : 1;
  for (uint32_t i = row.Width; i < kMaxScreenColumns; ++i) row.Cells[i] = ' ';
  if (row.Column >= row.Width) row.Column = uint8_t(row.Width - 1);
}

void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes) {
  for (uint32_t i = 0; i < bytes.Length; ++i) {
    uint8_t c = bytes.Data[i];
    if (c == '\r') {
      row.Column = 0;
    } else if (c == '\n') {
      BlankCells(row);
    } else {
      row.Cells[row.Column] = c;
      if (++row.Column == row.Width) {
        row.Column = 0;
        BlankCells(row);
      }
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
