// Console services: writing, the cursor column, fills, and the pager.
#ifndef LUPOR_CONSOLE_CONSOLE_H
#define LUPOR_CONSOLE_CONSOLE_H

#include <stdint.h>

#include "platform/text.h"

// Column behind the 25-character progress prefix.
constexpr uint8_t kProgressColumn = 25;
// The only key that ends the run at the pager's prompt: Esc, scan code 1.
constexpr uint16_t kEscKey = 0x011B;
// Keyboard status bits that let the pager pass: Shift, Ctrl, Alt held
// (byte 0x17 bits 0-3); left Ctrl, left Alt, SysReq, Scroll, Num and Caps
// Lock keys held (byte 0x18 bits 0, 1, 2, 4, 5, 6).
constexpr uint16_t kHeldKeysMask = 0x770F;
// Exit code of the abort at the prompt.
constexpr uint8_t kExitAborted = 254;

void WriteSpan(ByteSpan bytes);
void WriteText(const char* text);
void WriteByte(uint8_t c);
void WriteLineEnd();
// Writes the two pieces one after the other, in one write where they fit
// together in a listing line and two more bytes.
void WriteJoined(ByteSpan first, ByteSpan second);
// Decimal, no leading blanks or zeros, "-" before a negative number.
Text<20> NumberText(int64_t value);
// The most bytes of a number's decimal form: a sign and 19 digits.
constexpr uint32_t kNumberBytes = 20;
// Writes the decimal form of `value` (as NumberText has it) to `out` and
// returns its length: the bytes written, at most kNumberBytes.
uint32_t FormatNumber(int64_t value, uint8_t* out);
// FormatNumber for a number that is not negative and fits 32 bits.
uint32_t FormatDigits(uint32_t value, uint8_t* out);
void WriteNumber(int64_t value);

// ---- The screen ----------------------------------------------------------
// Whether standard output shows a screen. Plain text (a pipe or a file on
// the host) gets no progress line, no cursor moves, no fills and no pager
// prompts: only the lines themselves.
bool ShowsScreen();
// The screen's columns and rows, as the machine reports them now (a
// terminal may be resized during a run).
uint8_t ScreenColumns();
uint8_t ScreenRows();
// Lines counted on a page before the pager prompts: every row but the
// prompt's own (24 on 25 rows).
uint8_t PageLines();
// The column behind the progress prefix: kProgressColumn, or the row's
// last column on a screen too narrow for the whole prefix.
uint8_t ProgressColumn();
// Writes the progress prefix, as much of it as leaves the cursor on its
// row.
void WriteProgressPrefix();
// How many characters of the progress path fit behind `column`: the rest
// of the row less its last column (where a character would move the
// cursor to the next row) and less the columns of the break key's echo.
uint32_t ProgressRoom(uint8_t column);

uint8_t GetCursorColumn();
void SetCursorColumn(uint8_t column);
// Writes blanks until the cursor reaches Settings.Pager.PadColumn, then sets
// it to 0. Never runs past the end of the row; writes nothing in plain text.
void PadToColumn();
// Blanks the row the cursor stands on, from its start up to the cursor,
// and leaves the cursor at the start: what is written next has the row to
// itself. Nothing in plain text.
void BlankRow();
// The pager: counts one line, or prompts when the page is full. After the
// first page, a page holds PageLines lines, the first on the prompt's row. Esc at the
// prompt ends the run with exit code 254 (the batch file closed first).
// Plain text is never paged.
void CountPageLine();
// Ends the row of a listing line shown on a screen: a line end, the
// pager's count of it (which may prompt), and the progress prefix of the
// next progress line; the line end and the prefix in one write where the
// pager does not prompt between them.
void EndListingRow();
// Writes a listing line that fits its row as WriteListingLine's parts
// would (a carriage return, the line, the fill up to
// Settings.Pager.PadColumn, EndListingRow), in one write; false, with
// nothing written, when the row would wrap, the pager would prompt or the
// line holds a control byte.
bool WriteListingRowAtOnce(ByteSpan line);
// Called before the process ends at the pager's prompt (the run sequence
// closes the batch file there).
void SetAbortHandler(void (*handler)());

#endif
