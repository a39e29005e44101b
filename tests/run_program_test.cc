// The run from start to exit code: banner, usage screen, drives, exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "lang/edition.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::RunLupor;
using testing_support::Ops;
using testing_support::SearchStart;
using testing_support::Visible;

namespace {

// Splits at each CR LF and keeps what follows the last one, even if empty. "a\r\n" gives "a" and
// "", so a text that ends with a line end has an empty last entry, and an empty text gives one
// empty entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// An empty command tail shows the usage screen instead of searching. The pause takes the five
// letters and the carriage return, 6 bytes, and leaves the line feed and the rest unread.
TEST(UsageScreen, ShowsBothGroupsAroundOneInputLine) {
  FakeMachine m;
  m.Input = "typed\r\nnot read";
  auto r = RunLupor(m, "");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(m.InputPos, 6u) << "reads one line and no more";
  auto lines = Lines(r.Output);
  // An ASSERT, because the checks below index into the lines and must not run past the end.
  ASSERT_EQ(lines.size(), 37u) << Visible(r.Output);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Lupor Version 4.1");
  // The edition's lines in their order, the pause's line last before the
  // pause (their text is held byte for byte by the edition tests).
  for (size_t i = 0; i < kUsageLinesBeforePause; ++i)
    EXPECT_EQ(lines[2 + i], Edition.UsageBeforePause[i]) << "line " << i + 1;
  for (size_t i = 0; i < kUsageLinesAfterPause; ++i)
    EXPECT_EQ(lines[2 + kUsageLinesBeforePause + i], Edition.UsageAfterPause[i])
        << "line " << kUsageLinesBeforePause + i + 1;
  EXPECT_EQ(lines[36], "") << "the last line ends with a line end";
  // On an 80-column screen a character in the last column already moves the cursor down, so a line
  // of 80 would be followed by an empty row.
  for (const auto& line : lines) EXPECT_LT(line.size(), 80u) << line;
  // Nothing was searched and no directory was changed.
  for (const auto& op : m.Log) {
    EXPECT_EQ(op.find("findfirst"), std::string::npos) << op;
    EXPECT_EQ(op.find("chdir"), std::string::npos) << op;
  }
}

// A pause without a line end must not hang. With no input it ends at once; with Ctrl-Z it ends
// after at most 3 bytes, leaving "cd" unread. Both runs still print all 37 lines. The literal is
// split because c would otherwise extend the hex escape.
TEST(UsageScreen, EndOfInputOrCtrlZEndsThePause) {
  for (std::string input : {std::string(""), std::string("ab\x1A" "cd")}) {
    FakeMachine m;
    m.Input = input;
    auto r = RunLupor(m, "");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Lines(r.Output).size(), 37u);
    EXPECT_LE(m.InputPos, 3u);
  }
}

// Plain text ends its lines with a bare line feed, drops the line that asks for a key and reads no
// input. The two groups therefore follow each other directly.
TEST(UsageScreen, PlainTextShowsItWithoutThePause) {
  FakeMachine m;
  m.PlainText = true;
  m.Input = "typed\r\n";
  auto r = RunLupor(m, "");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(m.InputPos, 0u) << "waits for nothing";
  EXPECT_EQ(r.Output.find('\r'), std::string::npos);
  const std::string pause = Edition.UsageBeforePause[kUsageLinesBeforePause - 1];
  EXPECT_EQ(r.Output.find(pause), std::string::npos);
  // The first group's last line before the pause and the second group's
  // first, one after the other.
  EXPECT_NE(r.Output.find(std::string(Edition.UsageBeforePause[kUsageLinesBeforePause - 2]) + "\n" +
                          Edition.UsageAfterPause[0] + "\n"),
            std::string::npos)
      << Visible(r.Output);
  const std::string last = std::string(Edition.UsageAfterPause[kUsageLinesAfterPause - 1]) + "\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the last
  // line.
  ASSERT_GE(r.Output.size(), last.size());
  EXPECT_EQ(r.Output.substr(r.Output.size() - last.size()), last);
}

TEST(RunSequence, NothingFoundOnAnEmptyDrive) {
  FakeMachine m;
  auto r = RunLupor(m, "*.*");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output.substr(0, SearchStart().size()), SearchStart());
  EXPECT_NE(r.Output.find("Keine Dateien gefunden."), std::string::npos) << Visible(r.Output);
}

// n files in the root of C:.
FakeMachine WithFiles(int n) {
  FakeMachine m;
  for (int i = 0; i < n; ++i) m.DriveOf('C').Root.File("F" + std::to_string(i) + ".TXT", "x");
  return m;
}

// The count itself is the exit code up to 255, and anything above gives 254. Cut to a byte, 256
// would come out as 0 and look like nothing found.
TEST(RunSequence, ExitCodeTellsHowManyWereFound) {
  struct Case {
    int Files;
    int Exit;
  } cases[] = {{0, 0}, {7, 7}, {255, 255}, {256, 254}, {300, 254}};
  for (const auto& c : cases) {
    FakeMachine m = WithFiles(c.Files);
    // The lone slash makes the tail non-empty, so the run searches with its defaults instead of
    // showing the usage screen.
    EXPECT_EQ(RunLupor(m, "/").ExitCode, c.Exit) << c.Files << " files";
  }
}

// Drives are neither merged nor checked for repeats, whether written apart or run together: 3
// files counted twice give 6.
TEST(RunSequence, DriveGivenTwiceIsSearchedTwice) {
  for (const char* tail : {"C: C:", "CC:"}) {
    FakeMachine m = WithFiles(3);
    EXPECT_EQ(RunLupor(m, tail).ExitCode, 6) << tail;
  }
}

// The search goes by full paths from the root, although TOOLS is the current directory. The one
// directory change in the log is the one that puts the start directory back.
TEST(RunSequence, DefaultSearchesTheWholeCurrentDriveAndRestoresTheStart) {
  FakeMachine m = WithFiles(2);
  m.DriveOf('C').Root.Dir("TOOLS").File("T.EXE", "x");
  m.DriveOf('C').CurrentDirectory = "TOOLS";
  auto r = RunLupor(m, "/");
  EXPECT_EQ(r.ExitCode, 4) << "the root's two files, TOOLS and T.EXE";
  EXPECT_EQ(Ops(m, "findfirst").front(), "findfirst C:\\*.*") << "searched from the root";
  EXPECT_EQ(m.DriveOf('C').CurrentDirectory, "TOOLS");
  EXPECT_EQ(Ops(m, "chdir"), std::vector<std::string>{"chdir C:\\TOOLS"});
}

TEST(RunSequence, StartDirectoryIsRestoredAfterADriveLetterChangedIt) {
  FakeMachine m;
  m.AddDrive('D').File("X.TXT", "x");
  auto r = RunLupor(m, "D:");
  EXPECT_EQ(r.ExitCode, 1);
  // Drives count from 0 for A:, so 2 is C:.
  EXPECT_EQ(m.CurrentDrive, 2) << "C: is current again";
}

// Six names of 11 characters and five backslashes make a path of 71 characters. It has to come
// through uncut twice, as the place where the search begins and as the directory restored at the
// end.
TEST(RunSequence, LongCurrentDirectoryIsHeldWhole) {
  FakeMachine m;
  fake::Node* dir = &m.DriveOf('C').Root;
  std::string path;
  for (int i = 0; i < 6; ++i) {
    std::string name = "DIRECTRY.X" + std::to_string(i);
    dir = &dir->Dir(name);
    path += (path.empty() ? "" : "\\") + name;
  }
  dir->File("DEEP.TXT", "x");
  m.DriveOf('C').CurrentDirectory = path;
  // Makes sure the path really is long, as the test would prove nothing with a short one.
  ASSERT_GT(path.size(), 32u);
  auto r = RunLupor(m, ". /");
  EXPECT_EQ(r.ExitCode, 1) << Visible(r.Output);
  EXPECT_EQ(Ops(m, "findfirst").front(), "findfirst C:\\" + path + "\\*.*");
  EXPECT_EQ(Ops(m, "chdir"), std::vector<std::string>{"chdir C:\\" + path});
}

// A: exists but has no medium, so it is passed over without a search or an error. C: and D: follow
// in letter order with one file each, which gives exit code 2.
TEST(AllDrives, WalksEveryDriveThatAnswersAndSkipsTheRest) {
  FakeMachine m;
  m.AddDrive('A').File("A.TXT", "x");
  m.DriveOf('A').MediumPresent = false;  // a diskette drive without a diskette
  m.AddDrive('D').File("D.TXT", "x");
  m.DriveOf('C').Root.File("C.TXT", "x");
  auto r = RunLupor(m, "/ADR /");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(Ops(m, "findfirst"), (std::vector<std::string>{"findfirst C:\\*.*", "findfirst D:\\*.*"}));
}

// Searching all drives does not make a drive letter in the tail harmless: a wrong one still ends
// the run with its message and exit code 255.
TEST(AllDrives, DriveLettersAreStillChecked) {
  FakeMachine m;
  auto r = RunLupor(m, "/ADR Q:");
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_NE(r.Output.find("Falscher Laufwerksbuchstabe!"), std::string::npos);
}

TEST(AllDrives, ClusterSizeIsTheWholeProduct) {
  // 128 sectors of 512 bytes: a 64 KiB cluster, which a 16-bit product
  // would turn into 0.
  FakeMachine m;
  m.DriveOf('C').SectorsPerCluster = 128;
  m.DriveOf('C').Root.File("ONE.TXT", "x");
  // The one-byte file occupies one whole cluster, so the total printed is the cluster size itself,
  // 128 x 512 = 65536.
  auto r = RunLupor(m, "/BELEGT");
  EXPECT_NE(r.Output.find(": 65536 Byte"), std::string::npos) << Visible(r.Output);
}

}  // namespace
