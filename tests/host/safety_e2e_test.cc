// End to end on the host: the run never widens, half-writes or hangs where
// the host differs from DOS. A working directory on no drive, a drive root
// nobody may read, a batch file that stops growing, control characters from
// outside, and a break while nobody reads the output.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/host_fixture.h"

namespace {

using hosttest::RunOptions;
using hosttest::TempTree;

const std::string kShell = "/bin/sh";
constexpr int kNobody = 65534;

bool Writable(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && (s.st_mode & 0222) != 0;
}

// A descriptor that becomes readable when the process ends; the process is
// left to be reaped by whoever waits for it.
int ExitDescriptor(pid_t process) { return int(syscall(SYS_pidfd_open, process, 0)); }

// Whether the process behind `exit` ends within `milliseconds`.
bool EndsWithin(int exit, int milliseconds) {
  struct pollfd p = {exit, POLLIN, 0};
  return poll(&p, 1, milliseconds) == 1;
}

class HostSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree.Root().empty());
    if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
  }
  static RunOptions With(const std::string& drives, const std::string& directory) {
    RunOptions options;
    options.Drives = drives;
    options.WorkingDirectory = directory;
    options.Environment.push_back("TZ=UTC");
    return options;
  }
  // The German executable with `words`, started by a shell that first runs
  // `prelude` (and so may leave its working directory behind it), through
  // the command `wrapper` puts in front of it.
  static hosttest::Run Shell(const std::string& prelude, const std::string& wrapper,
                             const std::vector<std::string>& words, const RunOptions& options) {
    std::vector<std::string> all = {"-c", prelude + " exec " + wrapper + " \"$0\" \"$@\"",
                                    hosttest::GermanExecutable()};
    all.insert(all.end(), words.begin(), words.end());
    return hosttest::RunProgram(kShell, all, options);
  }
  // Makes the tree reachable for another user.
  void OpenToEveryone() { ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0); }
  static std::string AsNobody() {
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
           " --clear-groups";
  }
  TempTree tree;
};

// "." and /V ask for the current directory. When the working directory
// lies on no drive there is none, and no root stands in for it: the word is
// a bad parameter and nothing is searched or changed. Without such a word
// the whole current drive is searched from its root, as always.
TEST_F(HostSafety, ACurrentDirectoryOnNoDriveIsNeverTheRoot) {
  tree.Dir("c");
  tree.Dir("c/gone");
  tree.Dir("outside");
  std::string file = tree.File("c/x.txt", "x");
  std::string drives = "C=" + tree.Path("c");
  struct Place {
    const char* What;
    std::string Directory;
    std::string Prelude;
  } places[] = {
      {"deleted", tree.Path("c/gone"), "rmdir \"$PWD\" &&"},
      {"outside every root", tree.Path("outside"), ""},
  };
  struct Words {
    std::vector<std::string> Words;
    size_t Asked;  // the word that asks for the current directory
  } cases[] = {
      {{".", "+r"}, 0},
      {{"/V", "+r"}, 0},
      {{"*.TXT", "/v", "+r"}, 1},
  };
  for (const Place& place : places) {
    for (const Words& c : cases) {
      if (!place.Prelude.empty()) tree.Dir("c/gone");
      hosttest::Run run = Shell(place.Prelude, "", c.Words, With(drives, place.Directory));
      std::string what = std::string(place.What) + ": " + c.Words[c.Asked];
      EXPECT_EQ(run.ExitCode, 255) << what << run.Output << run.Error;
      EXPECT_NE(run.Output.find("Falscher Parameter!"), std::string::npos) << what << run.Output;
      EXPECT_EQ(run.Output.find("Durchsuche"), std::string::npos) << what << ": nothing searched";
      EXPECT_TRUE(Writable(file)) << what << ": nothing changed";
      // The corner stands under the word asked for.
      std::vector<std::string> pieces = hosttest::OutputPieces(run.Output);
      std::string echo = pieces.empty() ? "" : pieces.back();
      size_t corner = run.Output.find(hosttest::Utf8("\xBF"));
      size_t markerStart = run.Output.rfind('\n', corner) + 1;
      size_t word = echo.find(" " + c.Words[c.Asked] + " ");
      ASSERT_NE(word, std::string::npos) << what << run.Output;
      EXPECT_EQ(corner - markerStart, word + 1) << what << run.Output;
    }
    if (!place.Prelude.empty()) tree.Dir("c/gone");
    hosttest::Run whole = Shell(place.Prelude, "", {"X.TXT"}, With(drives, place.Directory));
    EXPECT_EQ(whole.ExitCode, 1) << place.What << ": the whole drive from its root\n" << whole.Output;
    EXPECT_NE(whole.Output.find("C:\\X.TXT"), std::string::npos) << place.What << whole.Output;
  }
}

TEST_F(HostSafety, ACurrentDirectoryBelowAnUnreadableOneIsNeverTheRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  OpenToEveryone();
  tree.Dir("c");
  tree.Dir("c/locked");
  tree.Dir("c/locked/inner");
  std::string file = tree.File("c/x.txt", "x");
  ASSERT_EQ(chmod(tree.Path("c").c_str(), 0777), 0);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(tree.Path("c/locked").c_str(), 0711), 0);
  hosttest::Run run = Shell("", AsNobody(), {".", "+r"}, With("C=" + tree.Path("c"), tree.Path("c/locked/inner")));
  EXPECT_EQ(run.ExitCode, 255) << run.Output << run.Error;
  EXPECT_NE(run.Output.find("Falscher Parameter!"), std::string::npos) << run.Output << run.Error;
  EXPECT_TRUE(Writable(file));
}

// A drive root that cannot be read refuses the table, whatever else the
// table holds: before, the drive held nothing (exit 0) when it stood alone
// and vanished when another drive was there.
TEST_F(HostSafety, AnUnreadableRootRefusesTheTableAloneOrWithOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  OpenToEveryone();
  tree.Dir("ok");
  tree.File("ok/a.txt");
  tree.Dir("locked");
  tree.File("locked/b.txt");
  ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0311), 0);
  for (const std::string& drives : {"C=" + tree.Path("locked"), "C=" + tree.Path("locked") + ";D=" + tree.Path("ok"),
                                    "D=" + tree.Path("ok") + ";C=" + tree.Path("locked")}) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{"C:"}, std::vector<std::string>{"*.TXT"}}) {
      hosttest::Run run = Shell("", AsNobody(), words, With(drives, tree.Path("ok")));
      EXPECT_EQ(run.ExitCode, 255) << drives << " " << words[0] << run.Output << run.Error;
      EXPECT_EQ(run.Output, "") << drives << " " << words[0];
      EXPECT_NE(run.Error.find("Laufwerk C: kann nicht gelesen werden"), std::string::npos) << drives << run.Error;
    }
  }
}

// On a write error (here the file size limit, as a full disk) the batch file
// ends at its last whole line; the report says so and the exit code is 255.
TEST_F(HostSafety, ABatchFileThatCannotGrowEndsWithAWholeLine) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  tree.Dir("c");
  for (int i = 0; i < 300; ++i) tree.File("c/file" + std::to_string(1000 + i) + ".txt");
  constexpr int kLimit = 1000;
  hosttest::Run run = Shell("", "prlimit --fsize=" + std::to_string(kLimit), {"C:", "*.TXT", "=X.BAT:'DEL''"},
                            With("C=" + tree.Path("c"), tree.Path("c")));
  EXPECT_EQ(run.ExitCode, 255) << run.Output << run.Error;
  std::string batch = hosttest::ReadBytes(tree.Path("c/X.BAT"));
  ASSERT_GT(batch.size(), 0u);
  EXPECT_LT(batch.size(), size_t(kLimit));
  EXPECT_EQ(batch.substr(batch.size() - 2), "\r\n") << batch;
  size_t start = 0;
  for (size_t end; (end = batch.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_TRUE(end - start == 20 && batch.compare(start, 12, "DEL C:\\FILE1") == 0 &&
                batch.compare(end - 5, 5, ".TXT ") == 0)
        << batch.substr(start, end - start);
  std::string report = "300 Dateien gefunden.";
  std::string warning = hosttest::Utf8("Schreibfehler: die Batchdatei ist unvollst\x84ndig.");
  size_t at = run.Output.find(report);
  ASSERT_NE(at, std::string::npos) << run.Output.substr(run.Output.size() > 300 ? run.Output.size() - 300 : 0);
  EXPECT_NE(run.Output.find(warning, at), std::string::npos);
}

// A read-only batch file ends the run at its word; nothing is searched.
TEST_F(HostSafety, AReadOnlyBatchFileEndsTheRunAtItsWord) {
  tree.Dir("c");
  std::string batch = tree.File("c/x.bat", "KEEP\r\n");
  ASSERT_EQ(chmod(batch.c_str(), 0444), 0);
  hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"=X.BAT:'a'b'", "=OK.BAT:'c'd'"},
                                           With("C=" + tree.Path("c"), tree.Path("c")));
  EXPECT_EQ(run.ExitCode, 255) << run.Output;
  EXPECT_NE(run.Output.find(hosttest::Utf8("Batchdatei konnte nicht ge\x94" "ffnet werden.")), std::string::npos)
      << run.Output;
  EXPECT_EQ(hosttest::ReadBytes(batch), "KEEP\r\n");
  EXPECT_EQ(access(tree.Path("c/OK.BAT").c_str(), F_OK), -1) << "no later word is looked at";
}

// Text from outside reaches the terminal with its control characters
// shown, never acted on: the drive table's message and the echo line.
TEST_F(HostSafety, ControlCharactersFromOutsideAreShownNotSent) {
  hosttest::Run table = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:"},
                                             With("C=relative\x1b[2J\x07;D=/", tree.Root()));
  EXPECT_EQ(table.ExitCode, 255);
  EXPECT_EQ(table.Error.find_first_of("\x1b\x07"), std::string::npos) << table.Error;
  EXPECT_NE(table.Error.find("relative_[2J_"), std::string::npos) << table.Error;

  // The echo line: a program whose file name holds ESC, and a word with DEL.
  tree.Dir("c");
  tree.Dir("bin");
  std::string program = tree.Path("bin/lu\x1b[2Jpor");
  {
    std::ifstream in(hosttest::GermanExecutable(), std::ios::binary);
    std::ofstream out(program, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  hosttest::Run echo = hosttest::RunProgram(program, {"/NOSUCH\x7f"}, With("C=" + tree.Path("c"), tree.Path("c")));
  EXPECT_EQ(echo.ExitCode, 255);
  EXPECT_EQ(echo.Output.find_first_of("\x1b\x07\x7f"), std::string::npos) << echo.Output;
  EXPECT_NE(echo.Output.find("LU_[2JPOR /NOSUCH_ "), std::string::npos) << echo.Output;
}

// Ctrl-C while standard output is a full pipe that nobody reads: the run
// ends at once with 255 and the batch file holds whole lines.
TEST_F(HostSafety, BreakEndsTheRunWhileNobodyReadsTheOutput) {
  tree.Dir("c");
  for (int i = 0; i < 4000; ++i) tree.File("c/a-rather-long-file-name-" + std::to_string(i) + ".txt");
  RunOptions options = With("C=" + tree.Path("c"), tree.Path("c"));
  bool blocked = false;
  bool ended = false;
  options.WhileRunning = [&](pid_t child) {
    int exit = ExitDescriptor(child);
    ASSERT_GE(exit, 0);
    // Both waits are bounded by the harness's time limit, so that a run the
    // break does not end fails instead of hanging.
    const int limit = options.TimeoutSeconds * 1000;
    // Wait until the child waits for its output to be taken: nothing tells
    // of that but the kernel's note of where it sleeps, looked at every few
    // milliseconds; its end ends the wait at once.
    constexpr int kLookEvery = 5;
    for (int waited = 0; waited < limit; waited += kLookEvery) {
      std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
      std::string where;
      std::getline(wchan, where);
      blocked = where.find("pipe") != std::string::npos || where.find("poll") != std::string::npos;
      if (blocked || EndsWithin(exit, kLookEvery)) break;
    }
    if (blocked) {
      kill(child, SIGINT);
      ended = EndsWithin(exit, limit);  // nobody reads the output meanwhile
    }
    close(exit);
  };
  hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:", "=X.BAT:'DEL''"}, options);
  EXPECT_TRUE(blocked) << "the output never filled the pipe";
  EXPECT_TRUE(ended) << "the break did not end the run while the output was blocked";
  EXPECT_EQ(run.ExitCode, 255);
  std::string batch = hosttest::ReadBytes(tree.Path("c/X.BAT"));
  ASSERT_GT(batch.size(), 2u);
  EXPECT_EQ(batch.substr(batch.size() - 2), "\r\n");
}

}  // namespace
