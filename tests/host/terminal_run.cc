/*
 * Runs a program on a pseudo-terminal and collects what it writes and its exit code. RunInTerminal
 * forks; the child sets up its environment and executes the program, while the parent gathers
 * output until the terminal closes or time runs out, then reaps the child. After each read the
 * callback may type or resize through the control it is handed. TerminalText turns the raw bytes
 * into code page 437.
 */
#include "host/terminal_run.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "host/host_fixture.h"
#include "platform/posix/code_page.h"

namespace hosttest {

namespace {

// Borrows the descriptor, which RunInTerminal closes, so a callback must not keep the control.
class Master : public TerminalControl {
 public:
  explicit Master(int fd) : fd_(fd) {}
  void Type(const std::string& keys) override {
    if (write(fd_, keys.data(), keys.size()) < 0) perror("write to the terminal");
  }
  void Resize(int columns, int rows) override {
    struct winsize size = {};
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    ioctl(fd_, TIOCSWINSZ, &size);
  }

 private:
  int fd_;
};

}  // namespace

TerminalRun RunInTerminal(const std::string& executable, const std::vector<std::string>& words,
                          const TerminalOptions& options) {
  struct winsize size = {};
  size.ws_col = (unsigned short)options.Columns;
  size.ws_row = (unsigned short)options.Rows;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return {"forkpty failed", -1};
  if (child == 0) {
    unsetenv("LUPOR_OUTPUT");
    if (options.Drives.empty())
      unsetenv("LUPOR_DRIVES");
    else
      setenv("LUPOR_DRIVES", options.Drives.c_str(), 1);
    setenv("TZ", "UTC", 1);
    // putenv keeps the pointer it is given, hence the copy. Coming last, these entries can
    // override the settings above.
    for (const std::string& variable : options.Environment) putenv(strdup(variable.c_str()));
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  Master control(master);
  TerminalRun run{"", -1};
  time_t end = time(nullptr) + options.TimeoutSeconds;
  while (time(nullptr) < end) {
    struct pollfd p = {master, POLLIN, 0};
    // Waking every 200 ms lets the deadline be checked while the program is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;  // EIO: the program and everything it started have closed the terminal
    }
    run.Output.append(buffer, size_t(n));
    // Passes all output so far, so text already answered is seen again.
    if (options.OnOutput) options.OnOutput(run.Output, control);
  }
  close(master);
  int status = 0;
  // ExitCode stays -1 if the child was not reaped or died by a signal.
  if (Reap(child, kReapSeconds, status) && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  return run;
}

// Turns "\r\r\n" into "\r\n": a terminal may put its own "\r" before the "\n" of a program that
// already wrote one.
std::string TerminalText(const std::string& received) {
  std::string text;
  for (size_t i = 0; i < received.size(); ++i)
    if (!(received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n' && i > 0 &&
          received[i - 1] == '\r'))
      text += received[i];
  std::string cp437;
  Utf8ToCp437(text, cp437, '?');
  return cp437;
}

}  // namespace hosttest
