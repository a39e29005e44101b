// The life of the process: banner, usage screen or search, report, exit.
#ifndef LUPOR_RUN_RUN_PROGRAM_H
#define LUPOR_RUN_RUN_PROGRAM_H

#include <stdint.h>

#include "platform/limits.h"
#include "platform/text.h"

constexpr uint8_t kExitBadParameter = 255;
constexpr uint8_t kExitManyFound = 254;
// The batch file could not be written whole: the run did not do what it was
// asked, whatever it found.
constexpr uint8_t kExitBatchIncomplete = 255;

// Runs the whole program and ends the process; never returns.
[[noreturn]] void RunProgram();

// The exit code for a number of entries found.
uint8_t ExitCodeForCount(uint32_t found);

// Selects a drive by letter and reads it back; true when it took.
bool MakeDriveCurrent(uint8_t letter);
// The current drive and directory: "C:\" or "C:\TOOLS". False when the
// current directory does not fit.
bool TakeStartDirectory(Text<kPathCapacity>& out);

// The usage screen. With `pause` it waits for one line of standard input
// after the first group of lines, as the screen's last row asks, and also
// wherever the screen is full before (a screen of fewer than 25 rows);
// without, it leaves that row out and shows both groups at once.
void ShowUsage(bool pause = true);
// What a first parameter word asks for instead of a search: the usage
// screen ("--help", "/?"), the banner alone ("--version"), or nothing.
enum class FirstWordAsk : uint8_t { Search, Usage, Version };
FirstWordAsk AskOfFirstWord();
void ApplyDefaults();
void SearchStartingPoints();

#endif
