// The parameter words of the command line: taking one for the parser, and
// the report that ends the run at a rejected one.
#ifndef LUPOR_RUN_PARAMETER_WORDS_H
#define LUPOR_RUN_PARAMETER_WORDS_H

#include <stdint.h>

// Takes word number `index` into Settings.CurrentParam; false when the word
// is too long for the core or holds a character code page 437 cannot carry.
bool TakeParamWord(uint32_t index);
// Makes `index` the last word the echo line of ReportBadParameter shows (a
// rejection found once every word was read shows them all).
void SetLastWordTaken(uint32_t index);
// Message, marker line and echo line; ends with exit code 255.
[[noreturn]] void ReportBadParameter();

#endif
