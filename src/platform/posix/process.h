// The host process: parameter words, the break (Ctrl-C), exit and memory.
#ifndef LUPOR_PLATFORM_POSIX_PROCESS_H
#define LUPOR_PLATFORM_POSIX_PROCESS_H

#include <poll.h>
#include <signal.h>

#include <string>
#include <vector>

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

// Set by the signal handler; the run ends at the next platform call, as DOS
// ends it at the next DOS call, so the core is never cut off half way
// through one of its own steps.
extern volatile sig_atomic_t BreakPending;
// Calls the break handler and ends the process with exit code 255.
[[noreturn]] void TakeBreak();
inline void CheckBreak() {
  if (BreakPending) TakeBreak();
}

// poll() that a break always ends: one that came just before the wait
// began is taken too, instead of being noticed only after the wait. The
// break signals are blocked from the last look at BreakPending until the
// wait has begun.
int PollOrBreak(struct pollfd* descriptors, unsigned long count, int milliseconds);

#endif
