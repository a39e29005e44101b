// The host process: parameter words, the break (Ctrl-C), exit and memory.
#ifndef LUPOR_PLATFORM_POSIX_PROCESS_H
#define LUPOR_PLATFORM_POSIX_PROCESS_H

#include <string>
#include <vector>

#include "platform/posix/signals.h"

// Takes the parameter words from the host's arguments: each argument split
// at blanks (space, tab), as DOS splits its command tail, and converted
// from the locale's character set (UTF-8 in the C locale) to code page 437.
// Other control characters stay in their word.
void SetCommandWords(int argc, char** argv);

// One parameter word: its code page 437 bytes, and whether every character
// converted.
struct CommandWord {
  std::string Bytes;
  bool Whole;
};
// The words a text of arguments gives, in the character set `charset`
// (empty: UTF-8, and bytes that are no UTF-8 taken as they stand). A word
// that is not valid in `charset` is not whole; it shows its ASCII.
std::vector<CommandWord> SplitCommandWords(const std::vector<std::string>& arguments,
                                           const std::string& charset = "");

// Catches SIGINT and SIGQUIT (Ctrl-C and Ctrl-\, the terminal's break
// keys), and SIGTERM and SIGHUP so that the terminal is restored first.
void InstallBreakHandling();

#endif
