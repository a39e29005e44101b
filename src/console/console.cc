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
  // Counted first, then written from the last digit back.
  uint32_t length = 1;
  for (uint32_t power = 10; length < 10 && value >= power; power *= 10) ++length;
  uint8_t* at = out + length;
  do {
    *--at = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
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
