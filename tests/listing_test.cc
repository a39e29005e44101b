// The listing line and the console protocol around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using fake::Stamp;
using testing_support::ListingLines;
using testing_support::SearchStart;
using testing_support::Visible;
using Names = std::vector<std::string>;

namespace {

// Runs the program on a machine built in memory and compares the exact characters it writes,
// carriage returns and blanks included. The Listing tests fix how a found entry is written over
// the progress row and which columns it has. The Pager tests fill the root with numbered files,
// queue key codes and cut the output at the prompts to count the lines of a page; their runs use
// /N, which keeps short names to one row.
TEST(Listing, WholeOutputOfOneFile) {
  FakeMachine m;
  m.DriveOf('C').Root.File("README.TXT", std::string(512, 'x'), 0x20, Stamp(1994, 3, 5, 9, 5, 0));
  auto r = RunLupor(m, "*.TXT");
  // The progress prefix is 25 characters long, so 25 blanks between two carriage returns empty the
  // row before the count is written.
  std::string expected = SearchStart() + "C:\\" + "\r  C:\\README.TXT [A] 512 Byte - 5.3.1994 - 9:05:00\r\n" +
                         "Durchsuche Verzeichnis : " + "\r" + std::string(25, ' ') + "\r1 Datei gefunden.\r\n";
  EXPECT_EQ(Visible(r.Output), Visible(expected));
  EXPECT_EQ(r.ExitCode, 1);
}

// The line is written over the progress text without clearing it first. It therefore needs 34 - 13
// = 21 blanks, or the tail of the old text would stay visible.
TEST(Listing, ShortLineBlanksTheRestOfTheProgressLine) {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("SUBDIR").File("A", "");
  auto r = RunLupor(m, "A /N");
  // The progress line shows "C:\SUBDIR" up to column 34; "  C:\SUBDIR\A" is 13.
  EXPECT_NE(r.Output.find("\r  C:\\SUBDIR\\A" + std::string(21, ' ') + "\r\n"), std::string::npos)
      << Visible(r.Output);
}

TEST(Listing, ColumnsForFilesDirectoriesAndTheLabel) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Label("VOLUME");
  root.Dir("DOS", 0x10, Stamp(1991, 12, 31, 23, 59, 58));
  root.File("NONE.DAT", "abc", 0x00, Stamp(2099, 1, 2, 13, 45, 6));
  root.File("SYS.COM", "", 0x07, Stamp(1980, 1, 1, 0, 0, 0));
  root.File("ODD.BIN", "", 0xE0).Stamp = 0;  // bits 6 and 7 carried; no date at all
  auto r = RunLupor(m, "*.* VOLUME");
  EXPECT_EQ(ListingLines(r.Output), (Names{
                                        "C:\\VOLUME [V] 0 Byte - 5.3.1994 - 9:05:00",
                                        "C:\\DOS [D] 0 Byte - 31.12.1991 - 23:59:58",
                                        "C:\\NONE.DAT [] 3 Byte - 2.1.2099 - 13:45:06",
                                        "C:\\SYS.COM [RHS] 0 Byte - 1.1.1980 - 0:00:00",
                                        "C:\\ODD.BIN [AUN] 0 Byte - 0.0.1980 - 0:00:00",
                                    }))
      << Visible(r.Output);
}

// The letters choose the columns but not their order: /ZDGAN still prints name, attributes, size,
// date, time. Each later column brings its own separator, so a line without the name starts with a
// blank.
TEST(Listing, ColumnChoiceAndNoColumnsAtAll) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "12345", 0x21, Stamp(1994, 3, 5, 9, 5, 0));
  struct Case {
    const char* Tail;
    const char* Line;
  } cases[] = {
      {"/N", "C:\\A.TXT"},
      {"/NZ", "C:\\A.TXT - 9:05:00"},
      {"/GA", " [RA] 5 Byte"},
      {"/D", " - 5.3.1994"},
      {"/ZDGAN", "C:\\A.TXT [RA] 5 Byte - 5.3.1994 - 9:05:00"},
  };
  for (const auto& c : cases) {
    auto r = RunLupor(m, c.Tail);
    EXPECT_EQ(ListingLines(r.Output), Names{c.Line}) << c.Tail;
  }
  auto r = RunLupor(m, "/");
  EXPECT_TRUE(ListingLines(r.Output).empty());
  EXPECT_EQ(r.ExitCode, 1) << "counted although nothing is listed";
  EXPECT_EQ(r.Output.find("A.TXT"), std::string::npos) << Visible(r.Output);
}

TEST(Listing, LineOfEightyOrMoreGetsNoFill) {
  FakeMachine m;
  Node* dir = &m.DriveOf('C').Root;
  for (int i = 0; i < 6; ++i) dir = &dir->Dir("LONGNAME.D" + std::to_string(i));
  dir->File("F.TXT", "x");
  auto r = RunLupor(m, "F.TXT");
  auto lines = ListingLines(r.Output);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_GE(lines[0].size() + 2, 80u);
  ASSERT_LT(lines[0].size() + 2, 160u);
  EXPECT_NE(r.Output.find(lines[0] + "\r\n"), std::string::npos) << "no blanks follow a long line";
}

// n one-byte files F0.TXT ... in the root.
FakeMachine WithFiles(int n) {
  FakeMachine m;
  // Listing follows the order of creation, not of names; the pager test that expects F22.TXT right
  // after the first prompt relies on this.
  for (int i = 0; i < n; ++i) m.DriveOf('C').Root.File("F" + std::to_string(i) + ".TXT", "x");
  return m;
}

const std::string kPrompt = "Weiter mit beliebiger Taste...";

// Listing lines between the prompts of a paged run.
std::vector<size_t> LinesPerPage(const std::string& output) {
  std::vector<size_t> counts;
  size_t start = 0;
  for (;;) {
    size_t at = output.find(kPrompt, start);
    // The stretch after the last prompt counts too, so n prompts give n + 1 numbers.
    counts.push_back(ListingLines(output.substr(start, at == std::string::npos ? std::string::npos : at - start)).size());
    if (at == std::string::npos) return counts;
    start = at + kPrompt.size();
  }
}

TEST(Pager, NothingStopsWithoutPaging) {
  FakeMachine m = WithFiles(60);
  auto r = RunLupor(m, "/N");
  EXPECT_EQ(r.Output.find(kPrompt), std::string::npos);
  EXPECT_EQ(r.ExitCode, 60);
}

TEST(Pager, FirstPromptAfterTheTwentySecondLineThenEveryTwentyFour) {
  FakeMachine m = WithFiles(60);
  m.Keys = {0x1C0D, 0x1C0D};
  auto r = RunLupor(m, "/N /P");
  EXPECT_EQ(LinesPerPage(r.Output), (std::vector<size_t>{22, 24, 14})) << Visible(r.Output);
  EXPECT_TRUE(m.Keys.empty());
  EXPECT_EQ(r.ExitCode, 60);
  // After a key the prompt stays; the progress prefix follows it on its row.
  EXPECT_NE(r.Output.find(kPrompt + "Durchsuche Verzeichnis : \r  C:\\F22.TXT"), std::string::npos);
}

TEST(Pager, HeldShiftPassesWithoutTakingAKey) {
  FakeMachine m = WithFiles(50);
  m.HeldFlags = 0x0002;  // left Shift
  // The prompt is written even while Shift is held, so the first page still ends at 22. The hold
  // lasts one poll, which leaves the queued key for the second prompt.
  m.HeldPolls = 1;
  m.Keys = {0x3920};     // taken at the second prompt
  auto r = RunLupor(m, "/N /PAUSE");
  EXPECT_EQ(LinesPerPage(r.Output), (std::vector<size_t>{22, 24, 4}));
  EXPECT_TRUE(m.Keys.empty());
}

TEST(Pager, OnlyTheEscKeyAborts) {
  FakeMachine m = WithFiles(30);
  // The low byte is the character, the high byte the scan code. Both count: 0x0A1B and the Esc
  // key's 0x011B share character 27.
  m.Keys = {0x0A1B};  // character 27 with another scan code goes on
  auto r = RunLupor(m, "/N /P");
  EXPECT_EQ(r.ExitCode, 30);

  m.Keys = {0x011B};
  m.Log.clear();
  r = RunLupor(m, "/N /P");
  EXPECT_EQ(r.ExitCode, 254);
  // The message overwrites the prompt, so its 21 characters are followed by 9 blanks to cover the
  // prompt's 30.
  std::string abort = kPrompt + "\rProgramm abgebrochen.         \r\n";
  ASSERT_GE(r.Output.size(), abort.size());
  EXPECT_EQ(Visible(r.Output.substr(r.Output.size() - abort.size())), Visible(abort));
  EXPECT_EQ(r.Output.find("gefunden"), std::string::npos) << "no report after the abort";
  EXPECT_TRUE(testing_support::Ops(m, "chdir").empty()) << "the start is not restored";
}

TEST(Pager, ReportLinesAreCountedToo) {
  // 21 listing lines and the count line make 22, which fills the first page.
  FakeMachine m = WithFiles(21);
  m.Keys = {0x1C0D};
  auto r = RunLupor(m, "/N /P");
  EXPECT_NE(r.Output.find("21 Dateien gefunden.\r\n" + kPrompt), std::string::npos) << Visible(r.Output);
}

TEST(Pager, LongLineCountsItsExtraRow) {
  // 21 short lines, then one of two rows: its extra row brings the count
  // above the page before it is written.
  FakeMachine m = WithFiles(21);
  Node* dir = &m.DriveOf('C').Root;
  for (int i = 0; i < 6; ++i) dir = &dir->Dir("LONGNAME.D" + std::to_string(i));
  dir->File("F.TXT", "x");
  m.Keys = {0x1C0D, 0x1C0D};
  // With names only, the deep path is 2 + 80 = 82 characters, two rows. 21 + 2 = 23 would pass the
  // 22 of the first page, so the prompt comes first.
  auto r = RunLupor(m, "F*.TXT /N /P");
  std::vector<size_t> pages = LinesPerPage(r.Output);
  ASSERT_GE(pages.size(), 2u) << Visible(r.Output);
  EXPECT_EQ(pages[0], 21u);
}

}  // namespace
