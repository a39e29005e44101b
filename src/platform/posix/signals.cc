// The break flag, the waits a break ends, and the hooks run as the process
// ends. Calls nothing of the other rooms: they hand in what is to be done.
#include "platform/posix/signals.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

volatile sig_atomic_t BreakPending = 0;

namespace {

constexpr uint8_t kExitBreak = 255;

struct Hooks {
  CleanUpHook Each[kMostCleanUpHooks];
  unsigned Count = 0;

  void Add(CleanUpHook hook) {
    for (unsigned i = 0; i < Count; ++i)
      if (Each[i] == hook) return;
    if (Count < kMostCleanUpHooks) Each[Count++] = hook;
  }
  void Run() const {
    for (unsigned i = 0; i < Count; ++i) Each[i]();
  }
};

Hooks exitHooks, breakHooks, signalHooks;
BreakHandler breakHandler = nullptr;
ExitCodeHook exitCodeHook = nullptr;
bool exiting = false;

}  // namespace

void AddExitHook(CleanUpHook hook) { exitHooks.Add(hook); }
void AddBreakHook(CleanUpHook hook) { breakHooks.Add(hook); }
void AddSignalHook(CleanUpHook hook) { signalHooks.Add(hook); }
void RunSignalHooks() { signalHooks.Run(); }

void SetBreakHandler(BreakHandler handler) { breakHandler = handler; }

void SetExitCodeHook(ExitCodeHook hook) { exitCodeHook = hook; }

void EndProcess(uint8_t code) {
  exiting = true;
  exitHooks.Run();
  _exit(exitCodeHook ? exitCodeHook(code) : code);
}

void TakeBreak() {
  BreakPending = 0;
  breakHooks.Run();
  if (!exiting && breakHandler) {
    BreakHandler handler = breakHandler;
    breakHandler = nullptr;
    handler();
  }
  EndProcess(kExitBreak);
}

int PollOrBreak(struct pollfd* descriptors, unsigned long count, int milliseconds) {
  sigset_t breaks, old;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGQUIT);
  sigprocmask(SIG_BLOCK, &breaks, &old);
  if (BreakPending) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    TakeBreak();
  }
  struct timespec limit;
  if (milliseconds >= 0) {
    limit.tv_sec = milliseconds / 1000;
    limit.tv_nsec = long(milliseconds % 1000) * 1000000;
  }
  // ppoll unblocks the break signals for the wait alone: one pending since
  // the look above ends it at once.
  sigset_t waiting = old;
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGQUIT);
  int ready = ppoll(descriptors, nfds_t(count), milliseconds >= 0 ? &limit : nullptr, &waiting);
  int error = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  CheckBreak();
  errno = error;
  return ready;
}
