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

// Bytes a word holds, and words with each byte 1 and each byte 80h.
constexpr uint32_t kWordBytes = sizeof(uintptr_t);
constexpr uintptr_t kEachByteOne = ~uintptr_t(0) / 255;
constexpr uintptr_t kEachByteHigh = kEachByteOne * 0x80;

// The leading bytes of `bytes`, at most `most`, before a carriage return
// or line feed. A word at a time is passed over while none of its bytes
// lies below 0Eh, which the two do (the test has no false negatives).
uint32_t ShownRun(const uint8_t* bytes, uint32_t most) {
  uint32_t n = 0;
  for (; n + kWordBytes <= most; n += kWordBytes) {
    uintptr_t word;
    __builtin_memcpy(&word, bytes + n, kWordBytes);
    if ((word - kEachByteOne * 0x0E) & ~word & kEachByteHigh) break;
  }
  while (n < most && bytes[n] != '\r' && bytes[n] != '\n') ++n;
  return n;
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

void TrackShownBytes(ConsoleRow& row, const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    uint32_t room = uint32_t(row.Width - row.Column);
    uint32_t n = count < room ? count : room;
    __builtin_memcpy(row.Cells + row.Column, bytes, n);
    bytes += n;
    count -= n;
    row.Column = uint8_t(row.Column + n);
    if (row.Column == row.Width) {
      row.Column = 0;
      BlankCells(row);
    }
  }
}

void TrackConsoleBytes(ConsoleRow& row, ByteSpan bytes) {
  // A listing line is a run of shown bytes between two line ends: each
  // run is copied into the row at once.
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
    uint32_t shown = ShownRun(at, uint32_t(end - at));
    TrackShownBytes(row, at, shown);
    at += shown;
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
