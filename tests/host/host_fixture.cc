// Fixture trees and executable runs for the host tests.
#include "host/host_fixture.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/posix/code_page.h"

#ifndef LUPOR_EXE
// Applies when the build passes no path. execv searches no PATH, so a bare name is looked up in
// the child's working directory, after its chdir.
#define LUPOR_EXE "lupor"
#endif
#ifndef LUPOR_EN_EXE
#define LUPOR_EN_EXE "lupor-en"
#endif

extern char** environ;

namespace hosttest {

// mkdtemp fills in the X's in place and creates the directory. If it fails, root_ stays empty, and
// the destructor then has nothing to remove.
TempTree::TempTree() {
  char pattern[] = "/tmp/lupor-host-XXXXXX";
  if (mkdtemp(pattern)) {
    // A symbolic link on the way to the tree is resolved here, so that the root has the form
    // getcwd reports to a program started inside it.
    char* real = realpath(pattern, nullptr);
    root_ = real ? real : pattern;
    free(real);
  }
}

// chmod comes first because rm cannot empty a directory without write and search permission. The
// command's status is that of rm alone.
TempTree::~TempTree() {
  if (root_.empty()) return;
  std::string command = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root_.c_str());
}

// The stream is closed by the time the caller has the path, so the content can be read at once.
// The parent directory must exist already.
std::string TempTree::File(const std::string& relative, const std::string& content) {
  std::string path = Path(relative);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

// Makes one level only: "docs" has to come before "docs/old".
std::string TempTree::Dir(const std::string& relative) {
  std::string path = Path(relative);
  mkdir(path.c_str(), 0755);
  return path;
}

// The target is stored as given and resolved from the link's own directory: "../.." in a/b leads
// to the root. It need not exist.
std::string TempTree::Link(const std::string& relative, const std::string& target) {
  std::string path = Path(relative);
  if (symlink(target.c_str(), path.c_str()) != 0) std::perror("symlink");
  return path;
}

bool UserXattrsWork(const std::string& directory) {
  std::string probe = directory + "/.xattr-probe";
  { std::ofstream(probe) << ""; }
  // Support depends on the file system under the directory, so only a real attempt tells. The
  // probe is removed again, or it would turn up in listings.
  bool works = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return works;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The kernel's line is "running" or a call number followed by its arguments in hexadecimal. Number
// is stored last, so a line that breaks off early leaves it at its default.
SleepingCall SleepingIn(pid_t pid, pid_t thread) {
  SleepingCall call;
  std::string text =
      ReadBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/syscall");
  if (text == "<missing>" || text.empty()) return call;
  if (text.compare(0, 7, "running") == 0) {
    call.Number = -1;
    return call;
  }
  std::istringstream fields(text);
  long number;
  if (!(fields >> number)) return call;
  for (unsigned long& argument : call.Arguments) {
    std::string word;
    if (!(fields >> word)) return call;
    argument = strtoul(word.c_str(), nullptr, 0);
  }
  call.Number = number;
  return call;
}

// read, write and writev carry the descriptor as their first argument. The poll calls carry the
// address of a pollfd array in the other process and its length, so the entries are fetched
// through /proc/PID/mem, at most 16 of them.
std::vector<unsigned long> WaitedOn(pid_t pid, const SleepingCall& call) {
  std::vector<unsigned long> fds;
  if (call.Number == SYS_read || call.Number == SYS_write || call.Number == SYS_writev) {
    fds.push_back(call.Arguments[0]);
    return fds;
  }
  bool polls = call.Number == SYS_ppoll;
#ifdef SYS_poll
  // Some architectures have only ppoll; its first two arguments are the same.
  polls = polls || call.Number == SYS_poll;
#endif
  if (!polls) return fds;
  int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return fds;
  for (unsigned long i = 0; i < call.Arguments[1] && i < 16; ++i) {
    struct pollfd p;
    if (pread(memory, &p, sizeof p, off_t(call.Arguments[0] + i * sizeof p)) != ssize_t(sizeof p)) break;
    fds.push_back(static_cast<unsigned long>(p.fd));
  }
  close(memory);
  return fds;
}

std::vector<pid_t> Threads(pid_t pid) {
  std::vector<pid_t> threads;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!dir) return threads;
  while (struct dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') threads.push_back(pid_t(atoi(entry->d_name)));
  closedir(dir);
  return threads;
}

// The condition is checked at once, then about every 5 ms until it holds, the process ends or the
// time is up. The monotonic clock keeps changes of the system time out of the limit.
bool WaitUntilIn(pid_t pid, const std::function<bool()>& ready, int seconds) {
  int process = int(syscall(SYS_pidfd_open, pid, 0));
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += seconds;
  bool done = ready();
  while (!done) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) break;
    struct pollfd p = {process, POLLIN, 0};
    bool ended = process >= 0 && poll(&p, 1, 5) > 0;
    // Checked again even when the process has just ended, so a condition met by its last action
    // still counts.
    done = ready();
    if (ended || process < 0) break;
  }
  if (process >= 0) close(process);
  return done;
}

std::string DosAttrib(const std::string& path) {
  char buffer[256];
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
  return n < 0 ? "<none>" : std::string(buffer, size_t(n));
}

void SetDosAttrib(const std::string& path, const std::string& value) {
  if (setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0) std::perror("setxattr");
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime work out whether daylight saving time applies on that date in the test process's
  // time zone.
  local.tm_isdst = -1;
  return mktime(&local);
}

void SetModificationTime(const std::string& path, int year, int month, int day, int hour, int minute,
                         int second) {
  SetModificationTime(path, LocalTime(year, month, day, hour, minute, second));
}

void SetModificationTime(const std::string& path, time_t when) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; the seconds beside it are ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::perror("utimensat");
}

time_t ModifiedAt(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? s.st_mtime : -1;
}

namespace {

// Reads both pipes until the child closes them or the time is up.
void Collect(int out, int err, int seconds, std::string& output, std::string& error) {
  struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  time_t end = time(nullptr) + seconds;
  int open = 2;
  while (open > 0 && time(nullptr) < end) {
    // Waking each second lets the loop check the time limit even when the child is silent.
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the pipe is
      // counted as finished.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? output : error).append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, and the closing loop below does not close this one
        // twice.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
}

}  // namespace

// The child is reaped in either case, so no zombie stays behind; false means that it had to be
// killed.
bool Reap(pid_t child, int seconds, int& status) {
  // A process descriptor becomes readable as the process ends.
  int ended = int(syscall(SYS_pidfd_open, child, 0));
  bool inTime = true;
  if (ended >= 0) {
    struct pollfd p = {ended, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, seconds * 1000);
    } while (ready < 0 && errno == EINTR);
    inTime = ready == 1;
    close(ended);
  }
  if (!inTime) kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return inTime;
}

Run RunProgram(const std::string& executable, const std::vector<std::string>& words,
               const RunOptions& options) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {"", "pipe failed", -1};
  pid_t child = fork();
  if (child == 0) {
    if (options.NoControllingTerminal) setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Duplicated before descriptor 1 can be turned to OutputFile, so with ErrorIntoOutput the
    // messages still reach the output pipe.
    dup2(options.ErrorIntoOutput ? out[1] : err[1], 2);
    if (!options.OutputFile.empty()) {
      int file = open(options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0 || dup2(file, 1) < 0) _exit(126);
    }
    if (options.FileSizeLimit >= 0) {
      struct rlimit limit = {rlim_t(options.FileSizeLimit), rlim_t(options.FileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // The child's own copy of in[1] must go, or its standard input would never come to an end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) _exit(126);
    if (options.Drives.empty())
      unsetenv("LUPOR_DRIVES");
    else
      setenv("LUPOR_DRIVES", options.Drives.c_str(), 1);
    if (options.Output.empty())
      unsetenv("LUPOR_OUTPUT");
    else
      setenv("LUPOR_OUTPUT", options.Output.c_str(), 1);
    // putenv keeps the pointer, hence the copy. Coming after the two settings above, an entry here
    // can replace them, as "LUPOR_OUTPUT=..." does.
    for (const std::string& variable : options.Environment) putenv(strdup(variable.c_str()));
    for (const auto& limit : options.Limits) {
      struct rlimit value{rlim_t(limit.second), rlim_t(limit.second)};
      if (setrlimit(limit.first, &value) != 0) _exit(125);
    }
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves alone the stdio buffers copied from the parent,
    // which exit would write a second time.
    _exit(127);
  }
  close(in[0]);
  // While the parent held a write end, Collect would see no end of output and would run until its
  // time limit.
  close(out[1]);
  close(err[1]);
  // Written whole before any output is read, so the input has to fit into the pipe's buffer.
  if (!options.Input.empty() && write(in[1], options.Input.data(), options.Input.size()) < 0)
    std::perror("write");
  close(in[1]);
  if (options.WhileRunning) options.WhileRunning(child);
  Run run{"", "", -1};
  Collect(out[0], err[0], options.TimeoutSeconds, run.Output, run.Error);
  int status = 0;
  // ExitCode stays -1 for a child that was killed, by Reap or by any other signal.
  if (Reap(child, kReapSeconds, status) && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  return run;
}

std::string GermanExecutable() { return LUPOR_EXE; }
std::string EnglishExecutable() { return LUPOR_EN_EXE; }

// Each carriage return or line feed ends a piece: "a\r\nb" gives "a", "" and "b". A line end at
// the very end adds no empty piece.
std::vector<std::string> OutputPieces(const std::string& output) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string::npos) end = output.size();
    pieces.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string Utf8(const std::string& cp437) {
  return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
}

}  // namespace hosttest
