// Console output: code page 437 text written to standard output as UTF-8,
// with the screen row tracked from the bytes for the cursor column.
#ifndef LUPOR_PLATFORM_POSIX_CONSOLE_H
#define LUPOR_PLATFORM_POSIX_CONSOLE_H

#include "platform/text.h"

// Notes whether standard output is a terminal; call once at start.
void SetUpConsole();
// Writes code page 437 bytes to the console.
void WriteConsole(ByteSpan bytes);
// Writes out everything held back. Waiting for a blocked output ends at a
// break, which is then taken.
void FlushConsole();
// From now on output never waits: what cannot be written at once is
// dropped. Called as a break ends the run.
void StopWaitingForOutput();
// Writes out what a terminal is holding back when it has waited long
// enough; cheap, and called by the services that may take a while.
void TickConsole();

#endif
