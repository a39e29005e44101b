// Console output: code page 437 text written to standard output as UTF-8,
// with the screen row tracked from the bytes for the cursor column.
#ifndef LUPOR_PLATFORM_POSIX_CONSOLE_H
#define LUPOR_PLATFORM_POSIX_CONSOLE_H

#include <string>

#include "platform/text.h"

// How long a terminal may wait for a text without line end (the progress
// line): short enough to look immediate. A write that comes later than
// this after the last write-out goes out at once.
constexpr int64_t kTerminalDelayNanoseconds = 30 * 1000 * 1000;

// What standard output carries, chosen once at start: a screen for a
// terminal and plain text for a pipe or file, unless the setting
// LUPOR_OUTPUT says "dos" (the DOS screen's byte stream, whatever the
// output is) or "text" (plain text, also on a terminal).
enum class ConsoleMode { Automatic, DosScreen, PlainText };

// Reads the setting (null or empty: automatic). False with a message in
// `error` for any other value, in the edition's language, its control
// characters shown as "_".
bool ParseConsoleMode(const char* setting, ConsoleMode& mode, std::string& error);
// Notes what standard output is and how it is to be written; call once at
// start (tests call it again after moving standard output).
void SetUpConsole(ConsoleMode mode = ConsoleMode::Automatic);
// Writes code page 437 bytes to the console.
void WriteConsole(ByteSpan bytes);
// Writes out everything held back. Waiting for a blocked output ends at a
// break, which is then taken.
void FlushConsole();
// From now on output never waits: what cannot be written at once is
// dropped, and on a terminal the row the break came on is not written
// further. Called as a break ends the run.
void StopWaitingForOutput();
// Whether a write to standard output failed (a full disk, a file size
// limit; not a pipe whose reader has gone): the output is incomplete, and
// the run is to end with a message and exit code 255.
bool ConsoleOutputFailed();
// Told by the walk's plan whether what the run writes is all it does. If
// so, a standard output whose reader has gone (a pipe into `head`) ends
// the run as a break does, at the next service; otherwise the run goes on
// and its output is dropped.
void NoteRunOnlyShows(bool onlyShows);
// Called as the process ends: on a terminal or in plain text, ends the
// row the cursor stands on unless it is at the start of one (the echo of
// a rejected word, a run that a break ended), so the shell's prompt and
// the next line of a pipe start on a row of their own, as COMMAND.COM
// starts its prompt on a new row. The DOS screen's byte stream into a
// file stays as DOS writes it.
void EndConsoleRow();
// Called as a break is taken, before the keyboard's mode is restored:
// notes whether the terminal echoed the break key as "^C", which moved the
// cursor off the start of its row behind the tracking's back.
void NoteBreakEchoed();
// Writes out what a terminal is holding back; cheap when there is
// nothing. Called by every service that may take a while (a directory
// search, opening and reading a file), so the progress line is on the
// screen while it runs.
void TickConsole();

#endif
