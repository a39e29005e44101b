// Console and keyboard: standard output and input through handles 1 and 0,
// the cursor and keyboard state of the BIOS data area, interrupt 10h for
// moving the cursor and interrupt 16h for keystrokes.
//
// When standard output is not the screen (redirected to a file or another
// device) the BIOS cursor does not follow it. The column is then tracked
// from the bytes written and the cursor is moved with plain characters,
// as on the host, so that a redirected listing has the same bytes.
//
// The screen's size is the text mode's, from the BIOS data area (40, 80 or
// 132 columns; 25, 43 or 50 rows). DOS output is never plain text: what
// goes to a file is the screen's byte stream.
#include "platform/dos/console.h"

#include "platform/console_row.h"
#include "platform/dos/interrupts.h"

namespace {

constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kKeyboardFlags = 0x17;
constexpr uint16_t kCursorPositions = 0x50;  // a word per page: column, row
constexpr uint16_t kActivePage = 0x62;
// The text mode's columns (a word) and its rows less one (a byte, set by
// EGA and later BIOSes; 0 on older ones, whose screens have 25 rows).
constexpr uint16_t kScreenColumnsWord = 0x4A;
constexpr uint16_t kLastRowByte = 0x84;
constexpr FileHandle kStandardInput = 0;

bool outputIsScreen;
ConsoleRow row;

uint16_t CursorPositionAt() { return uint16_t(kCursorPositions + 2 * PeekByte(kBiosDataSegment, kActivePage)); }

}  // namespace

void StartConsole() {
  uint16_t info = DosDeviceInformation(kStandardOutput);
  outputIsScreen = (info & kDeviceBit) && (info & kConsoleOutputBit);
  ResetConsoleRow(row, BiosScreenSize().Columns);
}

ScreenSize BiosScreenSize() {
  uint16_t columns = PeekWord(kBiosDataSegment, kScreenColumnsWord);
  uint8_t lastRow = PeekByte(kBiosDataSegment, kLastRowByte);
  ScreenSize size;
  size.Columns = columns == 0 ? kDefaultScreenColumns : columns > kMaxScreenColumns ? kMaxScreenColumns : uint8_t(columns);
  size.Rows = lastRow == 0 || lastRow == 0xFF ? kDefaultScreenRows : uint8_t(lastRow + 1);
  return size;
}

bool DosPlainTextOutput() { return false; }

// DOS writes its own "^C" as it ends the program, on a row of its own.
uint8_t BiosBreakEchoColumns() { return 0; }

void DosWriteOutput(ByteSpan bytes) {
  DosWriteFile(kStandardOutput, bytes.Data, bytes.Length);
  if (!outputIsScreen) TrackConsoleBytes(row, bytes);
}

int32_t DosReadInputByte() {
  uint8_t byte = 0;
  Registers r{kFunctionRead, uint16_t(kStandardInput), 1, Offset(&byte), 0, 0};
  if (!CallDos(r) || r.Ax != 1) return -1;
  return byte;
}

uint8_t BiosCursorColumn() {
  if (!outputIsScreen) return row.Column;
  return PeekByte(kBiosDataSegment, CursorPositionAt());
}

void BiosSetCursorColumn(uint8_t column) {
  uint8_t columns = BiosScreenSize().Columns;
  if (column >= columns) column = uint8_t(columns - 1);
  if (!outputIsScreen) {
    uint8_t bytes[kMaxScreenColumns + 1];
    uint32_t n = CursorMoveBytes(row, column, bytes);
    DosWriteOutput(ByteSpan{bytes, n});
    return;
  }
  uint8_t page = PeekByte(kBiosDataSegment, kActivePage);
  uint8_t line = PeekByte(kBiosDataSegment, uint16_t(CursorPositionAt() + 1));
  uint32_t a = kBiosSetCursor, b = uint32_t(page) << 8, d = uint32_t(line) << 8 | column;
  asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
               : "+a"(a), "+b"(b), "+d"(d)
               : [vector] "i"(kBiosVideoInterrupt)
               : "ecx", "esi", "edi", "memory", "cc");
}

uint16_t BiosKeyboardFlags() { return PeekWord(kBiosDataSegment, kKeyboardFlags); }

bool BiosKeyWaiting() {
  bool none;
  uint32_t a = kBiosKeyWaiting;
  asm volatile("int %[vector]" : "=@ccz"(none), "+a"(a) : [vector] "i"(kBiosKeyboardInterrupt) : "memory", "cc");
  return !none;
}

uint16_t BiosReadKey() {
  uint32_t a = kBiosReadKey;
  asm volatile("int %[vector]" : "+a"(a) : [vector] "i"(kBiosKeyboardInterrupt) : "memory", "cc");
  return uint16_t(a);
}

// Interrupt 28h tells resident programs that DOS is idle; the poll itself
// stays without pause.
void BiosIdle() { asm volatile("int %[vector]" : : [vector] "i"(kDosIdleInterrupt) : "memory", "cc"); }
