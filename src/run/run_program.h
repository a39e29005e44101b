// The life of the process: banner, usage screen or search, report, exit.
#ifndef LUPOR_RUN_RUN_PROGRAM_H
#define LUPOR_RUN_RUN_PROGRAM_H

#include <stdint.h>

#include "run/exit_codes.h"

// Runs the whole program and ends the process; never returns.
[[noreturn]] void RunProgram();

// The exit code for a number of entries found.
uint8_t ExitCodeForCount(uint32_t found);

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
