// Fixture trees on the host file system for the host platform's tests, and
// runs of the real executable on them.
#ifndef LUPOR_TESTS_HOST_HOST_FIXTURE_H
#define LUPOR_TESTS_HOST_HOST_FIXTURE_H

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hosttest {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Creates a file (its directories must exist) and returns its path.
  std::string File(const std::string& relative, const std::string& content = "");
  std::string Dir(const std::string& relative);
  std::string Link(const std::string& relative, const std::string& target);

 private:
  std::string root_;
};

// Whether the file system under `directory` takes user.* extended attributes.
bool UserXattrsWork(const std::string& directory);

std::string ReadBytes(const std::string& path);
// The value of user.DOSATTRIB, or "<none>".
std::string DosAttrib(const std::string& path);
void SetDosAttrib(const std::string& path, const std::string& value);
// Seconds since the epoch of local date and time fields (in this process's
// time zone, TZ).
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
// Sets a file's modification time (local time fields, or seconds since the
// epoch); the access time is left alone.
void SetModificationTime(const std::string& path, int year, int month, int day, int hour, int minute,
                         int second);
void SetModificationTime(const std::string& path, time_t when);
// A file's modification time in seconds since the epoch; -1 when it has none.
time_t ModifiedAt(const std::string& path);

struct Run {
  std::string Output;  // standard output, as bytes
  std::string Error;   // standard error
  int ExitCode;        // -1: killed or did not end in time
};

struct RunOptions {
  std::string Drives;             // LUPOR_DRIVES; empty: not set
  // LUPOR_OUTPUT: by default the DOS screen's byte stream, which the tests
  // compare byte for byte; empty: not set (plain text into the pipe).
  std::string Output = "dos";
  std::string WorkingDirectory;   // empty: unchanged
  std::string Input;              // standard input
  std::vector<std::string> Environment;  // further NAME=VALUE
  int TimeoutSeconds = 60;
  bool NoControllingTerminal = true;  // run in a new session
  bool ErrorIntoOutput = false;       // standard error into Output, in the order written
  // Resource limits (RLIMIT_*, soft and hard alike) set in the child before
  // it runs the executable.
  std::vector<std::pair<int, unsigned long>> Limits;
  // When not empty, standard output goes to this file (opened for writing,
  // emptied) instead of into Output: /dev/full, or a file under a limit.
  std::string OutputFile;
  // When not negative, the child's file size limit in bytes (RLIMIT_FSIZE,
  // as `ulimit -f` sets it).
  long long FileSizeLimit = -1;
  // When given, called with the child's id once it runs, before its output
  // is read.
  std::function<void(pid_t)> WhileRunning;
};

// Waits up to `seconds` for the child to end and reaps it, with its wait
// status in `status`. False when it had not ended by then: it is then
// killed and reaped.
bool Reap(pid_t child, int seconds, int& status);
// How long a child that has closed its output is given to end.
constexpr int kReapSeconds = 5;

// The system call a thread of a process sleeps in, from
// /proc/PID/task/TID/syscall: Number is -1 while the thread runs, and -2
// when it is gone or cannot be read.
struct SleepingCall {
  long Number = -2;
  unsigned long Arguments[6] = {};
};
SleepingCall SleepingIn(pid_t pid, pid_t thread);
// The descriptors a sleeping call waits on: those of read(), write(),
// poll() and ppoll(); none for other calls.
std::vector<unsigned long> WaitedOn(pid_t pid, const SleepingCall& call);
// The threads of a process.
std::vector<pid_t> Threads(pid_t pid);
// Waits up to `seconds` until `ready()` holds, and says whether it does.
// The state of another process has no event of its own, so it is looked at
// again at each end of a short poll(2) on the process's pidfd, which ends at
// once when the process ends.
bool WaitUntilIn(pid_t pid, const std::function<bool()>& ready, int seconds);

// Runs an executable with the words as its arguments (no shell between).
Run RunProgram(const std::string& executable, const std::vector<std::string>& words,
               const RunOptions& options);

// The German and English executables the build made.
std::string GermanExecutable();
std::string EnglishExecutable();

// The pieces of an output between carriage returns and line feeds, empty
// ones included, in their order.
std::vector<std::string> OutputPieces(const std::string& output);

// The UTF-8 text of code page 437 bytes, for expected output.
std::string Utf8(const std::string& cp437);

}  // namespace hosttest

#endif
