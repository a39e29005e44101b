// Console output: code page 437 text written to standard output as UTF-8,
// with the screen row tracked from the bytes for the cursor column.
#ifndef LUPOR_PLATFORM_POSIX_CONSOLE_H
#define LUPOR_PLATFORM_POSIX_CONSOLE_H

#include "platform/text.h"

// Notes whether standard output is a terminal; call once at start.
void SetUpConsole();
// Writes code page 437 bytes to the console.
void WriteConsole(ByteSpan bytes);
// Writes out everything held back.
void FlushConsole();
// Writes out what a terminal is holding back when it has waited long
// enough; cheap, and called by the services that may take a while.
void TickConsole();

#endif
