// The host process: parameter words, the break (Ctrl-C), exit and memory.
#ifndef LUPOR_PLATFORM_POSIX_PROCESS_H
#define LUPOR_PLATFORM_POSIX_PROCESS_H

#include <string>
#include <vector>

#include "platform/posix/signals.h"

// Takes the parameter words from the host's arguments: each argument split
// at characters of code 32 and below, as DOS splits its command tail, and
// converted from UTF-8 to code page 437.
void SetCommandWords(int argc, char** argv);

// One parameter word: its code page 437 bytes, and whether every character
// converted.
struct CommandWord {
  std::string Bytes;
  bool Whole;
};
// The words a text of arguments gives; for tests.
std::vector<CommandWord> SplitCommandWords(const std::vector<std::string>& arguments);

// Catches SIGINT and SIGQUIT (Ctrl-C and Ctrl-\, the terminal's break
// keys), and SIGTERM and SIGHUP so that the terminal is restored first.
void InstallBreakHandling();

#endif
