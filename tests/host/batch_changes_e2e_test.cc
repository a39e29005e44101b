// End to end on the host: the real executable over a temporary directory
// mapped as drive C. The batch file is checked on disk; stamps and
// attributes through the host's own calls (stat, the user.DOSATTRIB
// extended attribute).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_fixture.h"

namespace {

using hosttest::DosAttrib;
using hosttest::ModifiedAt;
using hosttest::ReadBytes;
using hosttest::SetModificationTime;
using hosttest::TempTree;

// Runs the executable with `words` as its parameters (no shell between),
// drive C mapped to `root` and the working directory there; standard error
// goes into the output. `whileRunning`, when given, is called with the
// child's id once it runs.
hosttest::Run RunHost(const std::string& root, const std::vector<std::string>& words,
                      void (*whileRunning)(pid_t, const std::string&) = nullptr) {
  hosttest::RunOptions options;
  options.Drives = "C=" + root;
  options.WorkingDirectory = root;
  options.Environment = {"TZ=UTC", "LANG=C.UTF-8"};
  // A run that has not ended within half a minute hangs.
  options.TimeoutSeconds = 30;
  options.ErrorIntoOutput = true;
  if (whileRunning) options.WhileRunning = [whileRunning, root](pid_t child) { whileRunning(child, root); };
  return hosttest::RunProgram(hosttest::GermanExecutable(), words, options);
}

// Seconds since the epoch of a local date and time (the run has TZ=UTC).
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  setenv("TZ", "UTC", 1);
  tzset();
  return hosttest::LocalTime(year, month, day, hour, minute, second);
}

mode_t ModeOf(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? (s.st_mode & 07777) : 0;
}

bool ExecutableReady() { return access(hosttest::GermanExecutable().c_str(), X_OK) == 0; }

#define REQUIRE_EXECUTABLE() \
  if (!ExecutableReady()) GTEST_SKIP() << hosttest::GermanExecutable() << " is not built"

const time_t kOld = LocalTime(1994, 3, 5, 9, 5, 0);

TEST(HostBatchFile, CreatedExtendedAndUntouchedOnError) {
  REQUIRE_EXECUTABLE();
  TempTree drive;
  ASSERT_FALSE(drive.Root().empty());
  drive.File("a.txt", "hello");
  drive.File("X.BAT", "OLD CONTENT\r\n");

  auto created = RunHost(drive.Root(), {"=X.BAT:'XCOPY", "/S'A:'", "*.TXT"});
  EXPECT_EQ(created.ExitCode, 1) << created.Output;
  EXPECT_EQ(ReadBytes(drive.Path("X.BAT")), "XCOPY /S C:\\A.TXT A:\r\n");

  drive.File("X.BAT", "OLD\r\n\x1A");
  auto extended = RunHost(drive.Root(), {"==X.BAT:'DEL''", "*.TXT"});
  EXPECT_EQ(extended.ExitCode, 1) << extended.Output;
  EXPECT_EQ(ReadBytes(drive.Path("X.BAT")), "OLD\r\nDEL C:\\A.TXT \r\n");

  // Rejected command lines: the file keeps its bytes and its stamp.
  drive.File("X.BAT", "KEEP\r\n");
  SetModificationTime(drive.Path("X.BAT"), kOld);
  for (std::vector<std::string> words : {std::vector<std::string>{"=X.BAT:'DEL'", "*.TXT"},
                                         std::vector<std::string>{"=X.BAT:'DEL''", "/NOSUCH"},
                                         std::vector<std::string>{"==X.BAT:DEL''"},
                                         std::vector<std::string>{"=X.BAT:'DEL"}}) {
    auto rejected = RunHost(drive.Root(), words);
    EXPECT_EQ(rejected.ExitCode, 255) << words[0] << "\n" << rejected.Output;
    EXPECT_NE(rejected.Output.find("Falscher Parameter!"), std::string::npos) << rejected.Output;
    EXPECT_EQ(ReadBytes(drive.Path("X.BAT")), "KEEP\r\n") << words[0];
    EXPECT_EQ(ModifiedAt(drive.Path("X.BAT")), kOld) << words[0];
  }

  // A device name writes to the device, here the console: no file is made.
  auto device = RunHost(drive.Root(), {"=CON:'V'N'", "*.TXT"});
  EXPECT_EQ(device.ExitCode, 1) << device.Output;
  EXPECT_NE(device.Output.find("V C:\\A.TXT N\r\n\r  C:\\A.TXT [A]"), std::string::npos) << device.Output;
  EXPECT_EQ(access(drive.Path("CON").c_str(), F_OK), -1);

  auto missing = RunHost(drive.Root(), {"==MISSING.BAT:'V'N'", "*.TXT"});
  EXPECT_EQ(missing.ExitCode, 255);
  EXPECT_NE(missing.Output.find("Batchdatei konnte nicht ge\xC3\xB6" "ffnet werden."), std::string::npos)
      << missing.Output;
  EXPECT_NE(missing.Output.find("Falscher Parameter!"), std::string::npos);
  EXPECT_EQ(access(drive.Path("MISSING.BAT").c_str(), F_OK), -1) << "no file made";
}

TEST(HostChanges, StampsAndAttributesOnDisk) {
  REQUIRE_EXECUTABLE();
  TempTree drive;
  ASSERT_FALSE(drive.Root().empty());
  drive.File("date.txt", "d");
  drive.File("both.txt", "b");
  drive.File("ro.txt", "r");
  for (const char* name : {"date.txt", "both.txt", "ro.txt"}) SetModificationTime(drive.Path(name), kOld);
  chmod(drive.Path("ro.txt").c_str(), 0444);

  auto date = RunHost(drive.Root(), {"DATE.TXT", "+1.6.94"});
  EXPECT_EQ(date.ExitCode, 1) << date.Output;
  EXPECT_EQ(ModifiedAt(drive.Path("date.txt")), LocalTime(1994, 6, 1, 9, 5, 0));
  EXPECT_NE(date.Output.find("C:\\DATE.TXT [A] 1 Byte - 1.6.1994 - 9:05:00"), std::string::npos)
      << date.Output;

  auto both = RunHost(drive.Root(), {"BOTH.TXT", "+1.6.94", "+12:00:00"});
  EXPECT_EQ(both.ExitCode, 1) << both.Output;
  EXPECT_EQ(ModifiedAt(drive.Path("both.txt")), LocalTime(1994, 6, 1, 12, 0, 0));
  EXPECT_EQ(ReadBytes(drive.Path("both.txt")), "b");

  auto readOnly = RunHost(drive.Root(), {"RO.TXT", "+1.6.94"});
  EXPECT_EQ(readOnly.ExitCode, 1) << readOnly.Output;
  EXPECT_EQ(ModifiedAt(drive.Path("ro.txt")), LocalTime(1994, 6, 1, 9, 5, 0));
  EXPECT_EQ(ModeOf(drive.Path("ro.txt")) & 0222, 0u) << "read-only again";
  EXPECT_NE(readOnly.Output.find("C:\\RO.TXT [RA] 1 Byte - 1.6.1994"), std::string::npos) << readOnly.Output;

  auto hidden = RunHost(drive.Root(), {"DATE.TXT", "+hs"});
  EXPECT_EQ(hidden.ExitCode, 1) << hidden.Output;
  EXPECT_EQ(DosAttrib(drive.Path("date.txt")), "0x26");
  EXPECT_EQ(ModifiedAt(drive.Path("date.txt")), LocalTime(1994, 6, 1, 9, 5, 0)) << "stamp kept";

  auto writable = RunHost(drive.Root(), {"RO.TXT", "+aR"});
  EXPECT_EQ(writable.ExitCode, 1) << writable.Output;
  EXPECT_NE(ModeOf(drive.Path("ro.txt")) & 0200, 0u) << "read-only cleared";
  EXPECT_NE(writable.Output.find("C:\\RO.TXT [A] 1 Byte"), std::string::npos) << writable.Output;
}

// Waits until the batch file has received its first buffer, then breaks.
// Each change in the directory (the file made, then written) and the
// child's end wake the wait, bounded by the harness's time limit.
void BreakOnceLinesArrive(pid_t child, const std::string& root) {
  std::string path = root + "/X.BAT";
  int changes = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(changes, root.c_str(), IN_CREATE | IN_MODIFY);
  int ended = int(syscall(SYS_pidfd_open, child, 0));
  struct pollfd waits[2] = {{changes, POLLIN, 0}, {ended, POLLIN, 0}};
  for (;;) {
    struct stat s;
    if (stat(path.c_str(), &s) == 0 && s.st_size > 0) break;
    if (poll(waits, 2, hosttest::RunOptions().TimeoutSeconds * 1000) <= 0 || (waits[1].revents & POLLIN)) break;
    char events[4096];
    if (read(changes, events, sizeof events) < 0) break;
  }
  close(ended);
  close(changes);
  kill(child, SIGINT);
}

TEST(HostBatchFile, BreakClosesItWithEveryLineWhole) {
  REQUIRE_EXECUTABLE();
  TempTree drive;
  ASSERT_FALSE(drive.Root().empty());
  // Lines of 24 bytes (DEL C:\D10\F1000.TXT X), so that the ends of
  // buffers and of lines seldom meet.
  for (int d = 0; d < 40; ++d) {
    std::string dir = "D" + std::to_string(10 + d);
    drive.Dir(dir);
    for (int f = 0; f < 500; ++f) drive.File(dir + "/F" + std::to_string(1000 + f) + ".TXT");
  }
  auto run = RunHost(drive.Root(), {"=X.BAT:'DEL'X'", "*.TXT", "/"}, BreakOnceLinesArrive);
  std::string content = ReadBytes(drive.Path("X.BAT"));
  ASSERT_NE(content, "<missing>");
  ASSERT_FALSE(content.empty()) << "exit " << run.ExitCode;
  EXPECT_EQ(content.size() % 24, 0u) << "exit " << run.ExitCode;
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << "exit " << run.ExitCode;
  EXPECT_EQ(content.substr(0, 4), "DEL ");
  if (run.ExitCode != 255) std::printf("the run ended by itself before the break (exit %d)\n", run.ExitCode);
}

}  // namespace
