// The command line: each parameter word, classified by its first character.
#ifndef LUPOR_RUN_COMMAND_LINE_H
#define LUPOR_RUN_COMMAND_LINE_H

#include <stdint.h>

#include "platform/text.h"

// Applies every parameter word in order. Returns when all were accepted;
// otherwise reports the first rejected word and ends with exit code 255.
void ParseCommandLine();
// Message, marker line and echo line; ends with exit code 255.
[[noreturn]] void ReportBadParameter();
// Takes word number `index` into Settings.CurrentParam; false when the word
// is too long for the core or holds a character code page 437 cannot carry.
bool TakeParamWord(uint32_t index);
// "." and the this-directory option.
void TakeCurrentDirectory();
// A search argument holding a colon: the letters before it.
void ParseDriveLetters();

#endif
