// The break flag and the end of the process, at the bottom of the host:
// every room may look at the break, and none is called by name when the
// process ends. What a room must do at the end (stop the workers, close
// files, end the screen row, give the terminal its mode back) it is given
// as a hook, registered once at start, and the hooks run in the order they
// were registered.
#ifndef LUPOR_PLATFORM_POSIX_SIGNALS_H
#define LUPOR_PLATFORM_POSIX_SIGNALS_H

#include <poll.h>
#include <signal.h>
#include <stdint.h>

#include "platform/dos_services.h"

typedef void (*CleanUpHook)();

// The most hooks of each kind: one per room that has something to undo.
constexpr unsigned kMostCleanUpHooks = 8;

// Adds a hook run as the process ends (after a break too), before _exit.
void AddExitHook(CleanUpHook hook);
// Adds a hook run as a break is taken, before the core's break handler.
void AddBreakHook(CleanUpHook hook);
// Adds a hook run from a signal handler as a signal ends the process at
// once; it must be async-signal-safe.
void AddSignalHook(CleanUpHook hook);
// Runs the signal hooks; for signal handlers.
void RunSignalHooks();

// The core's break handler (DosSetBreakHandler), run once as a break is
// taken, unless the process is ending already.
void SetBreakHandler(BreakHandler handler);

// Sets what is asked last as the process ends, after the exit hooks: it
// gets the exit code and returns the one the process ends with.
typedef uint8_t (*ExitCodeHook)(uint8_t code);
void SetExitCodeHook(ExitCodeHook hook);

// Runs the exit hooks and ends the process with `code`, or with what the
// exit code hook makes of it.
[[noreturn]] void EndProcess(uint8_t code);

// Set by the signal handler; the run ends at the next platform call, as DOS
// ends it at the next DOS call, so the core is never cut off half way
// through one of its own steps.
extern volatile sig_atomic_t BreakPending;
// Runs the break hooks and the break handler and ends the process with
// exit code 255.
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
