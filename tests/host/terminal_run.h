// Runs of the real executable on a pseudo-terminal of a chosen size, with
// keys typed and the terminal resized while it runs.
#ifndef LUPOR_TESTS_HOST_TERMINAL_RUN_H
#define LUPOR_TESTS_HOST_TERMINAL_RUN_H

#include <functional>
#include <string>
#include <vector>

namespace hosttest {

struct TerminalRun {
  std::string Output;  // what the terminal received, as bytes (UTF-8, LF as CR LF)
  int ExitCode;        // -1: killed or did not end in time
};

// What the terminal does while the program runs.
class TerminalControl {
 public:
  virtual ~TerminalControl() = default;
  // Types bytes as the keyboard would.
  virtual void Type(const std::string& keys) = 0;
  // Gives the terminal a new size; the program is told by SIGWINCH.
  virtual void Resize(int columns, int rows) = 0;
};

struct TerminalOptions {
  int Columns = 80;
  int Rows = 25;
  std::string Drives;  // LUPOR_DRIVES
  std::vector<std::string> Environment;  // further NAME=VALUE
  int TimeoutSeconds = 30;
  // Called whenever more output has arrived, with all of it so far.
  std::function<void(const std::string& output, TerminalControl& terminal)> OnOutput;
};

// Runs an executable with the words as its arguments on a new
// pseudo-terminal (its controlling terminal and standard input, output and
// error), LUPOR_OUTPUT not set, until it ends.
TerminalRun RunInTerminal(const std::string& executable, const std::vector<std::string>& words,
                          const TerminalOptions& options);

// The code page 437 text of what a terminal received, with the carriage
// return that the terminal puts before each line feed taken out again.
std::string TerminalText(const std::string& received);

}  // namespace hosttest

#endif
