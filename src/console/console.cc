#include "console/console.h"

#include "lang/edition.h"
#include "platform/limits.h"
#include "platform/dos_services.h"
#include "settings/run_settings.h"

namespace {
void (*abortHandler)() = nullptr;
// Room for a listing line with a control byte or two on either side, so
// that it goes to the machine in one write.
Text<kListingCapacity + 2> joined;
// Blanks for the fill, written up to this many at once.
constexpr const char* kBlanks = "                                ";
constexpr uint32_t kBlanksLength = 32;
// A listing row written at once: the line behind a carriage return, the
// fill, the line end and the progress prefix, each shorter than a row.
uint8_t row[3 * 255 + 3];

// Whether a byte below 20h is among the bytes: a word at a time while
// none of its bytes lies below 20h (the test has no false negatives).
bool HasControlByte(ByteSpan bytes) {
  constexpr uint32_t kWordBytes = sizeof(uintptr_t);
  constexpr uintptr_t kEachByteOne = uintptr_t(-1) / 0xFF;
  constexpr uintptr_t kEachByteHigh = kEachByteOne * 0x80;
  uint32_t n = 0;
  for (; n + kWordBytes <= bytes.Length; n += kWordBytes) {
    uintptr_t word;
    __builtin_memcpy(&word, bytes.Data + n, kWordBytes);
    if ((word - kEachByteOne * 0x20) & ~word & kEachByteHigh) return true;
  }
  for (; n < bytes.Length; ++n)
    if (bytes.Data[n] < 0x20) return true;
  return false;
}
// The numbers 00 to 99, two digits each.
constexpr const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The length of the edition's progress prefix, taken at its first use.
uint32_t progressPrefixLength = 0xFFFFFFFFu;
}  // namespace

void WriteSpan(ByteSpan bytes) { DosWriteOutput(bytes); }

void WriteText(const char* text) { DosWriteOutput(SpanOf(text)); }

void WriteByte(uint8_t c) { DosWriteOutput(ByteSpan{&c, 1}); }

void WriteLineEnd() { WriteText("\r\n"); }

void WriteJoined(ByteSpan first, ByteSpan second) {
  Clear(joined);
  if (!Append(joined, first) || !Append(joined, second)) {
    WriteSpan(first);
    WriteSpan(second);
    return;
  }
  WriteSpan(joined.Span());
}

uint32_t FormatDigits(uint32_t value, uint8_t* out) {
  // Counted first, then written from the last digit back, two at a time.
  uint32_t length = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : value < 100000 ? 5
                  : value < 1000000 ? 6 : value < 10000000 ? 7 : value < 100000000 ? 8 : value < 1000000000 ? 9 : 10;
  uint8_t* at = out + length;
  while (value >= 100) {
    uint32_t pair = (value % 100) * 2;
    value /= 100;
    at -= 2;
    at[0] = static_cast<uint8_t>(kDigitPairs[pair]);
    at[1] = static_cast<uint8_t>(kDigitPairs[pair + 1]);
  }
  if (value >= 10) {
    at[-2] = static_cast<uint8_t>(kDigitPairs[value * 2]);
    at[-1] = static_cast<uint8_t>(kDigitPairs[value * 2 + 1]);
  } else {
    at[-1] = static_cast<uint8_t>('0' + value);
  }
  return length;
}

uint32_t FormatNumber(int64_t value, uint8_t* out) {
  uint64_t rest = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  uint32_t sign = value < 0 ? 1u : 0u;
  if (sign) out[0] = '-';
  if (rest <= 0xFFFFFFFFu) return sign + FormatDigits(static_cast<uint32_t>(rest), out + sign);
  uint8_t digits[kNumberBytes];
  uint8_t* at = digits + kNumberBytes;
  do {
    *--at = static_cast<uint8_t>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  uint32_t length = static_cast<uint32_t>(digits + kNumberBytes - at);
  __builtin_memcpy(out + sign, at, length);
  return sign + length;
}

Text<20> NumberText(int64_t value) {
  Text<20> text;
  text.Length = FormatNumber(value, text.Bytes);
  return text;
}

void WriteNumber(int64_t value) { WriteSpan(NumberText(value).Span()); }

bool ShowsScreen() { return !DosPlainTextOutput(); }

uint8_t ScreenColumns() {
  uint8_t columns = BiosScreenSize().Columns;
  return columns ? columns : 1;
}

uint8_t ScreenRows() {
  uint8_t rows = BiosScreenSize().Rows;
  return rows ? rows : 1;
}

uint8_t PageLines() {
  uint8_t rows = ScreenRows();
  return rows > 1 ? static_cast<uint8_t>(rows - 1) : 1;
}

uint8_t ProgressColumn() {
  uint8_t last = static_cast<uint8_t>(ScreenColumns() - 1);
  return last < kProgressColumn ? last : kProgressColumn;
}

namespace {
// As much of `span` as leaves the cursor on its row, from `column` on.
ByteSpan Fitted(ByteSpan span, uint8_t column) {
  uint8_t columns = ScreenColumns();
  uint32_t room = columns > column ? columns - column - 1u : 0u;
  if (span.Length > room) span.Length = room;
  return span;
}

ByteSpan FittedText(const char* text, uint8_t column) { return Fitted(SpanOf(text), column); }

ByteSpan FittedProgressPrefix() {
  if (progressPrefixLength == 0xFFFFFFFFu) progressPrefixLength = CStringLength(Edition.ProgressPrefix);
  return Fitted(ByteSpan{reinterpret_cast<const uint8_t*>(Edition.ProgressPrefix), progressPrefixLength}, 0);
}
}  // namespace

void WriteProgressPrefix() { WriteSpan(FittedProgressPrefix()); }

uint32_t ProgressRoom(uint8_t column) {
  uint32_t used = column + 1u + BiosBreakEchoColumns();
  return ScreenColumns() > used ? ScreenColumns() - used : 0u;
}

uint8_t GetCursorColumn() { return BiosCursorColumn(); }

void SetCursorColumn(uint8_t column) {
  if (ShowsScreen()) BiosSetCursorColumn(column);
}

void PadToColumn() {
  if (!ShowsScreen()) {
    Settings.Pager.PadColumn = 0;
    return;
  }
  // The saved column is always inside the row, so the blanks end there;
  // on a row that has become narrower they end with the one that wraps.
  uint8_t column = GetCursorColumn();
  while (column < Settings.Pager.PadColumn) {
    uint8_t columns = ScreenColumns();
    uint32_t count = Settings.Pager.PadColumn - column;
    uint32_t room = columns > column ? columns - column : 1u;
    if (count > room) count = room;
    if (count > kBlanksLength) count = kBlanksLength;
    WriteSpan(ByteSpan{reinterpret_cast<const uint8_t*>(kBlanks), count});
    uint8_t next = GetCursorColumn();
    if (next <= column) break;  // the row wrapped: nothing left to blank
    column = next;
  }
  Settings.Pager.PadColumn = 0;
}

void BlankRow() {
  if (!ShowsScreen() || GetCursorColumn() == 0) return;
  Settings.Pager.PadColumn = GetCursorColumn();
  WriteByte('\r');
  PadToColumn();
  WriteByte('\r');
}

void SetAbortHandler(void (*handler)()) { abortHandler = handler; }

namespace {
// Waits at the prompt. Returns true to go on, false when Esc was pressed.
bool WaitForKey() {
  for (;;) {
    if (BiosKeyboardFlags() & kHeldKeysMask) return true;
    if (BiosKeyWaiting()) return BiosReadKey() != kEscKey;
    BiosIdle();
  }
}
}  // namespace

bool WriteListingRowAtOnce(ByteSpan line) {
  // The row needs no wrap, no prompt and no cursor move the machine's
  // tracking of control bytes would tell: the blanks of the fill are
  // known before anything is written.
  uint8_t columns = ScreenColumns();
  uint8_t padColumn = Settings.Pager.PadColumn;
  if (!ShowsScreen() || line.Length >= columns || padColumn >= columns) return false;
  if (Settings.Pager.PauseEachPage && Settings.Pager.LinesOnPage >= PageLines()) return false;
  if (HasControlByte(line)) return false;
  ByteSpan prefix = FittedProgressPrefix();
  uint32_t blanks = padColumn > line.Length ? padColumn - line.Length : 0u;
  // Each part is shorter than a row of at most 255 columns.
  uint8_t* at = row;
  *at++ = '\r';
  __builtin_memcpy(at, line.Data, line.Length);
  at += line.Length;
  __builtin_memset(at, ' ', blanks);
  at += blanks;
  *at++ = '\r';
  *at++ = '\n';
  __builtin_memcpy(at, prefix.Data, prefix.Length);
  at += prefix.Length;
  Settings.Pager.PadColumn = 0;
  CountPageLine();  // counts only: the page has room
  WriteSpan(ByteSpan{row, static_cast<uint32_t>(at - row)});
  return true;
}

void EndListingRow() {
  if (Settings.Pager.PauseEachPage && ShowsScreen() && Settings.Pager.LinesOnPage >= PageLines()) {
    WriteLineEnd();
    CountPageLine();  // prompts
    WriteProgressPrefix();
    return;
  }
  CountPageLine();
  WriteJoined(SpanOf("\r\n"), FittedProgressPrefix());
}

void CountPageLine() {
  if (!Settings.Pager.PauseEachPage || !ShowsScreen()) return;
  if (Settings.Pager.LinesOnPage < PageLines()) {
    Settings.Pager.LinesOnPage++;
    return;
  }
  // A prompt that would run over the end of its row (behind a long
  // progress path) gets the row to itself, so the abort can cover it; on
  // a screen narrower than the prompt, as much of it as the row holds.
  if (GetCursorColumn() + CStringLength(Edition.PagerPrompt) >= ScreenColumns()) BlankRow();
  WriteSpan(FittedText(Edition.PagerPrompt, 0));
  if (!WaitForKey()) {
    // The prompt may stand behind other text (the progress prefix): the
    // abort text and blanks cover the row up to where the prompt ended.
    Settings.Pager.PadColumn = GetCursorColumn();
    WriteByte('\r');
    WriteText(Edition.PagerAbort);
    PadToColumn();
    WriteLineEnd();
    if (abortHandler) abortHandler();
    DosExit(kExitAborted);
  }
  // The prompt's row is the next page's first: the next line overwrites
  // it. Counting it keeps the page's first line on the screen until the
  // next prompt.
  Settings.Pager.LinesOnPage = 1;
}
