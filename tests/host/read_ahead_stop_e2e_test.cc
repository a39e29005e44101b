// Ends of a run while the read-ahead workers are busy: Ctrl-C during the
// search, Esc at the pager's prompt and /1 end the run as they do with one
// thread, though the workers are then in the middle of files that would
// take them minutes to read (sparse files of 4 TiB). A worker that did not
// leave its file at once would keep the process from ending.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "host/terminal_run.h"

namespace {

using hosttest::TempTree;

constexpr off_t kHuge = off_t(4) << 40;

std::vector<std::string> Listing(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  return names;
}

// 60 small files holding "plain" and, listed after at least 30 of them, a
// directory of huge files; the file listed just before the directory also
// holds "needle". The walk follows the host's listing, so a one-thread run
// reaches the huge files only after the needle and after a page of lines.
class StopTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
    for (int i = 0; i < 60; ++i) tree.File("f" + std::to_string(100 + i) + ".txt", "plain text\n");
    // The host decides the listing order: try names until the directory
    // comes late enough.
    for (int attempt = 0; attempt < 200 && needle.empty(); ++attempt) {
      std::string name = "big" + std::to_string(attempt);
      tree.Dir(name);
      std::vector<std::string> names = Listing(tree.Root());
      size_t at = 0;
      while (at < names.size() && names[at] != name) ++at;
      if (at >= 30 && at < names.size()) {
        big = name;
        needle = names[at - 1];
      } else {
        rmdir(tree.Path(name).c_str());
      }
    }
    if (needle.empty()) GTEST_SKIP() << "this file system lists new directories first";
    tree.File(needle, "plain text with a needle\n");
    for (int i = 0; i < 6; ++i) {
      int fd = open(tree.Path(big + "/huge" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, kHuge), 0);
      close(fd);
    }
  }

  std::string Upper(std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    return name;
  }

  hosttest::TerminalRun InTerminal(const std::vector<std::string>& words, const char* threads,
                                   const std::string& waitFor, const std::string& key) {
    hosttest::TerminalOptions options;
    options.Drives = "C=" + tree.Root();
    options.Environment = {std::string("LUPOR_THREADS=") + threads, "TZ=UTC"};
    options.TimeoutSeconds = 60;
    bool typed = false;
    options.OnOutput = [&](const std::string& output, hosttest::TerminalControl& terminal) {
      if (!typed && hosttest::TerminalText(output).find(waitFor) != std::string::npos) {
        typed = true;
        terminal.Type(key);
      }
    };
    hosttest::TerminalRun run = hosttest::RunInTerminal(hosttest::GermanExecutable(), words, options);
    EXPECT_TRUE(typed) << waitFor << " never shown:\n" << hosttest::TerminalText(run.Output);
    return run;
  }

  TempTree tree;
  std::string big, needle;
};

const char* const kThreadCounts[] = {"1", "8"};

TEST_F(StopTree, CtrlCDuringTheSearchEndsWith255) {
  for (const char* threads : kThreadCounts) {
    // The needle's line shows once the walk is about to reach the huge
    // files; Ctrl-C then comes while it (or a worker) searches them.
    hosttest::TerminalRun run =
        InTerminal({"\"needle\"", "/N"}, threads, "C:\\" + Upper(needle), "\x03");
    EXPECT_EQ(run.ExitCode, 255) << threads << " threads\n" << hosttest::TerminalText(run.Output);
  }
}

TEST_F(StopTree, EscAtThePromptEndsWith254) {
  for (const char* threads : kThreadCounts) {
    // At the prompt the walk is still among the small files; the workers
    // have gone on into the huge ones.
    hosttest::TerminalRun run =
        InTerminal({"\"plain\"", "/N", "/PAUSE"}, threads, "Weiter mit beliebiger Taste...", "\x1b");
    EXPECT_EQ(run.ExitCode, 254) << threads << " threads\n" << hosttest::TerminalText(run.Output);
    EXPECT_NE(hosttest::TerminalText(run.Output).find("Programm abgebrochen."), std::string::npos);
  }
}

TEST_F(StopTree, FirstFileEndsTheRunAsWithOneThread) {
  hosttest::RunOptions options;
  options.Drives = "C=" + tree.Root();
  options.Environment = {"LUPOR_THREADS=1", "TZ=UTC"};
  hosttest::Run one = hosttest::RunProgram(hosttest::GermanExecutable(), {"\"needle\"", "/1"}, options);
  ASSERT_NE(one.ExitCode, -1);
  EXPECT_NE(one.Output.find(Upper(needle)), std::string::npos) << one.Output;
  options.Environment = {"LUPOR_THREADS=8", "TZ=UTC"};
  hosttest::Run many = hosttest::RunProgram(hosttest::GermanExecutable(), {"\"needle\"", "/1"}, options);
  EXPECT_EQ(many.ExitCode, one.ExitCode);
  EXPECT_EQ(many.Output, one.Output);
  EXPECT_EQ(many.Error, one.Error);
}

// The setting: numbers from 1 to 64 in decimal digits are taken (empty is
// the default); anything else, a sign or a blank on either side included,
// is refused before anything is searched.
TEST(ThreadSetting, TakesOneToSixtyFourAndRefusesTheRest) {
  if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
  TempTree tree;
  tree.File("a.txt", "x");
  struct Case {
    const char* value;
    bool taken;
  };
  const Case cases[] = {{"1", true}, {"64", true}, {"", true}, {"0", false}, {"65", false},
                        {"-3", false}, {"4x", false}, {"many", false}, {"04", true},
                        {" 4", false}, {"4 ", false}, {"+4", false}, {"\t4", false}, {"99999999999999999999", false}};
  for (const Case& c : cases) {
    hosttest::RunOptions options;
    options.Drives = "C=" + tree.Root();
    options.Environment = {std::string("LUPOR_THREADS=") + c.value};
    hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"*.TXT"}, options);
    if (c.taken) {
      EXPECT_EQ(run.ExitCode, 1) << c.value << ": " << run.Error;
      EXPECT_NE(run.Output.find("A.TXT"), std::string::npos) << c.value;
    } else {
      EXPECT_EQ(run.ExitCode, 255) << c.value;
      EXPECT_NE(run.Error.find("LUPOR_THREADS"), std::string::npos) << c.value;
      EXPECT_EQ(run.Output, "") << c.value;
    }
  }
}

}  // namespace
