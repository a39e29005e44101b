#include "platform/console_row.h"

void ResetConsoleRow(ConsoleRow& row) {
  row.Column = 0;
  for (uint8_t i = 0; i < kScreenColumns; ++i) row.Cells[i] = ' ';
}

void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes) {
  for (uint32_t i = 0; i < bytes.Length; ++i) {
    uint8_t c = bytes.Data[i];
    if (c == '\r') {
      row.Column = 0;
    } else if (c == '\n') {
      uint8_t column = row.Column;
      ResetConsoleRow(row);
      row.Column = column;
    } else {
      row.Cells[row.Column] = c;
      if (++row.Column == kScreenColumns) ResetConsoleRow(row);
    }
  }
}

uint32_t CursorMoveBytes(const ConsoleRow& row, uint8_t column, uint8_t* out) {
  if (column >= kScreenColumns) column = kScreenColumns - 1;
  uint32_t n = 0;
  uint8_t from = row.Column;
  if (column < from) {
    out[n++] = '\r';
    from = 0;
  }
  for (uint8_t i = from; i < column; ++i) out[n++] = row.Cells[i];
  return n;
}
