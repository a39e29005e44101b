// The screen as the machine reports it: its width for the progress line,
// the fill and long listing lines, its rows for the pager; the abort over
// the prompt row; batch lines on standard output on rows of their own;
// plain text where there is no screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "screen_model.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using fake::Stamp;
using screen_model::Render;
using screen_model::ScreenAt;
using screen_model::Show;
using testing_support::ListingLines;
using testing_support::Visible;

namespace {

const std::string kPrompt = "Weiter mit beliebiger Taste...";
const std::string kBanner = "\r\nLupor Version 4.1\r\n\r\n";
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;

// A chain of `depth` directories of 12-character names below C:\, with a
// file F.TXT at every level; returns the paths that "/N" lists, in order.
std::vector<std::string> DeepTree(FakeMachine& m, int depth) {
  std::vector<std::string> listed;
  Node* dir = &m.DriveOf('C').Root;
  std::string path = "C:";
  for (int level = 1; level <= depth; ++level) {
    dir->File("F.TXT", "x");
    listed.push_back(path + "\\F.TXT");
    char name[16];
    std::snprintf(name, sizeof name, "LEVELDIR.N%02d", level);
    dir = &dir->Dir(name);
    path += std::string("\\") + name;
    listed.push_back(path);
  }
  return listed;
}

// What the screen would show if the run wrote nothing but the banner, the
// listing lines and the report.
std::vector<std::string> OnlyLinesAndReport(const std::vector<std::string>& paths, const std::string& report,
                                            size_t columns) {
  std::string ideal = kBanner;
  for (const std::string& p : paths) ideal += "  " + p + "\r\n";
  return Render(ideal + report, columns);
}

// The paths the progress line showed, in order.
std::vector<std::string> ProgressPaths(const std::string& output) {
  const std::string prefix = "Durchsuche Verzeichnis : ";
  std::vector<std::string> paths;
  for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
    size_t start = at + prefix.size();
    size_t end = output.find_first_of("\r\n", start);
    paths.push_back(output.substr(start, end - start));
  }
  return paths;
}

struct WidthCase {
  uint8_t Columns;
  std::string DeepestShown;  // the progress line in the deepest directory
};

class ScreenWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ScreenWidth, LongPathsLeaveOnlyTheListingLinesAndTheReport) {
  FakeMachine m;
  m.Columns = GetParam().Columns;
  std::vector<std::string> listed = DeepTree(m, 10);
  auto r = RunLupor(m, "/N");
  ASSERT_EQ(r.ExitCode, 20) << Visible(r.Output);
  EXPECT_EQ(Show(Render(r.Output, m.Columns)), Show(OnlyLinesAndReport(listed, "20 Dateien gefunden.\r\n", m.Columns)))
      << Visible(r.Output);
  std::vector<std::string> shown = ProgressPaths(r.Output);
  for (const std::string& path : shown)
    EXPECT_LE(path.size() + 25, m.Columns - 1u) << "the progress line stays on its row: " << path;
  EXPECT_NE(std::find(shown.begin(), shown.end(), GetParam().DeepestShown), shown.end()) << Visible(r.Output);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ScreenWidth,
    ::testing::Values(WidthCase{80, "C:\\...\\LEVELDIR.N08\\LEVELDIR.N09\\LEVELDIR.N10"},
                      WidthCase{132, "C:\\...\\LEVELDIR.N04\\LEVELDIR.N05\\LEVELDIR.N06\\LEVELDIR.N07"
                                     "\\LEVELDIR.N08\\LEVELDIR.N09\\LEVELDIR.N10"}),
    [](const auto& info) { return std::to_string(info.param.Columns); });

TEST(ScreenWidth, AScreenNarrowerThanTheProgressPrefixShowsWhatFitsOfIt) {
  // A terminal pane of 20 or 26 columns: the prefix is cut, no path fits
  // behind it, and the rows hold the listing lines and the report alone.
  for (uint8_t columns : {20, 26}) {
    FakeMachine m;
    m.Columns = columns;
    std::vector<std::string> listed = DeepTree(m, 3);
    auto r = RunLupor(m, "/N");
    ASSERT_EQ(r.ExitCode, 6) << Visible(r.Output);
    EXPECT_EQ(Show(Render(r.Output, columns)), Show(OnlyLinesAndReport(listed, "6 Dateien gefunden.\r\n", columns)))
        << Visible(r.Output);
    EXPECT_NE(r.Output.find(std::string("Durchsuche Verzeichnis : ").substr(0, columns - 1u) + "\r"), std::string::npos)
        << Visible(r.Output);
  }
}

TEST(ScreenWidth, APathOfTheRestOfTheRowLessOneIsShownWhole) {
  FakeMachine m;
  Node& three = m.DriveOf('C').Root.Dir("ABCDEFGH.IJK").Dir("ABCDEFGH.IJK").Dir("ABCDEFGH.IJK");
  three.Dir("ABCDEFGH.IJK");          // 54 characters: the cursor stays in column 79
  three.Dir("ABCDEFGH.IJ").Dir("A");  // 55
  auto r = RunLupor(m, "NOTHING");
  std::vector<std::string> shown = ProgressPaths(r.Output);
  ASSERT_EQ(shown.size(), 7u) << Visible(r.Output);
  EXPECT_EQ(shown[4], "C:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK");
  EXPECT_EQ(shown[6], "C:\\...\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJ\\A" + std::string(8, ' '));
}

TEST(ScreenWidth, TheFillReachesAsFarAsTheWiderRow) {
  // On 132 columns a path of 93 characters is shown whole, and the short
  // listing line after it blanks the row up to its end.
  FakeMachine m;
  m.Columns = 132;
  Node* dir = &m.DriveOf('C').Root.Dir("ABCDEFGH.IJK");
  for (int i = 0; i < 6; ++i) dir = &dir->Dir("ABCDEFGH.IJK");
  m.DriveOf('C').Root.File("Z.TXT", "x");
  auto r = RunLupor(m, "Z.TXT /N");
  ASSERT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("\r  C:\\Z.TXT" + std::string(25 + 93 - 10, ' ') + "\r\n"), std::string::npos)
      << Visible(r.Output);
  EXPECT_EQ(Show(Render(r.Output, 132)), Show(Render(kBanner + "  C:\\Z.TXT\r\n1 Datei gefunden.\r\n", 132)));
}

// Listing lines between the prompts.
std::vector<size_t> LinesPerPage(const std::string& output) {
  std::vector<size_t> counts;
  size_t start = 0;
  for (;;) {
    size_t at = output.find(kPrompt, start);
    counts.push_back(ListingLines(output.substr(start, at == std::string::npos ? std::string::npos : at - start)).size());
    if (at == std::string::npos) return counts;
    start = at + kPrompt.size();
  }
}

FakeMachine WithFiles(int count) {
  FakeMachine m;
  for (int i = 1; i <= count; ++i) m.DriveOf('C').Root.File("F" + std::to_string(100 + i) + ".TXT", "x");
  return m;
}

struct PageCase {
  uint8_t Rows;
  int Files;
  std::vector<size_t> Pages;
};

class PagerRows : public ::testing::TestWithParam<PageCase> {};

TEST_P(PagerRows, FirstPromptAfterRowsLessThreeThenEveryRowsLessOne) {
  FakeMachine m = WithFiles(GetParam().Files);
  m.Rows = GetParam().Rows;
  m.Keys.assign(GetParam().Pages.size() - 1, kEnter);
  auto r = RunLupor(m, "/N /P");
  EXPECT_EQ(LinesPerPage(r.Output), GetParam().Pages) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, GetParam().Files);
}

INSTANTIATE_TEST_SUITE_P(Rows, PagerRows,
                         ::testing::Values(PageCase{25, 60, {22, 24, 14}}, PageCase{40, 100, {37, 39, 24}},
                                           PageCase{50, 120, {47, 49, 24}}, PageCase{10, 40, {7, 9, 9, 9, 6}}),
                         [](const auto& info) { return std::to_string(info.param.Rows); });

// Every listing line is on the screen at one of the prompts or at the end:
// the row the next line takes after a prompt is the prompt's own, so a page
// holds one line less than the screen has rows.
TEST(PagerRows, EveryLineIsOnTheScreenAtAPromptOrAtTheEnd) {
  for (uint8_t rows : {uint8_t(25), uint8_t(10), uint8_t(3), uint8_t(2)}) {
    FakeMachine m = WithFiles(60);
    m.Rows = rows;
    m.Keys.assign(100, kEnter);
    auto r = RunLupor(m, "/N /P");
    std::vector<std::string> listed = ListingLines(r.Output);
    ASSERT_EQ(listed.size(), 60u);
    std::vector<std::vector<std::string>> screens;
    for (size_t at = r.Output.find(kPrompt); at != std::string::npos; at = r.Output.find(kPrompt, at + 1))
      screens.push_back(ScreenAt(r.Output.substr(0, at + kPrompt.size()), 80, rows));
    screens.push_back(ScreenAt(r.Output, 80, rows));
    for (const std::string& line : listed) {
      bool seen = false;
      for (const auto& screen : screens)
        for (const std::string& row : screen) seen |= row == "  " + line;
      EXPECT_TRUE(seen) << int(rows) << " rows: " << line << " was never on the screen\n"
                        << Show(screens[0]) << Show(screens[1]) << Visible(r.Output.substr(0, 400));
    }
  }
}

TEST(PagerAbort, OnAScreenNarrowerThanThePromptCoversWhatFitsOfIt) {
  FakeMachine m = WithFiles(30);
  m.Columns = 20;
  m.Keys = {kEsc};
  auto r = RunLupor(m, "/N /P");
  ASSERT_EQ(r.ExitCode, 254) << Visible(r.Output);
  EXPECT_NE(r.Output.find("\nWeiter mit beliebig\r"), std::string::npos) << Visible(r.Output);
  std::vector<std::string> screen = Render(r.Output, 20);
  for (const std::string& row : screen) EXPECT_EQ(row.find("Weiter"), std::string::npos) << Show(screen);
  EXPECT_EQ(ListingLines(r.Output).size(), 22u) << Show(screen);
}

TEST(PagerAbort, CoversThePromptBehindTheProgressPrefix) {
  // 21 short lines fill the page to 24; the 22nd line is two rows long, so
  // the prompt comes before it, behind the progress prefix.
  FakeMachine m = WithFiles(21);
  Node* dir = &m.DriveOf('C').Root;
  for (int i = 0; i < 6; ++i) dir = &dir->Dir("LONGNAME.D" + std::to_string(i));
  dir->File("F.TXT", "x");
  m.Keys = {kEsc};
  auto r = RunLupor(m, "F*.TXT /P");
  ASSERT_EQ(r.ExitCode, 254) << Visible(r.Output);
  std::vector<std::string> screen = Render(r.Output, 80);
  EXPECT_EQ(screen.back(), "Programm abgebrochen.") << Show(screen);
  for (const std::string& row : screen) EXPECT_EQ(row.find("Taste"), std::string::npos) << Show(screen);
}

TEST(PagerAbort, CoversThePromptInTheListingsOwnDirectory) {
  // The same, with the long line's directory the last one shown: the
  // prompt would not fit behind that path and gets the row to itself.
  FakeMachine m = WithFiles(21);
  Node* dir = &m.DriveOf('C').Root;
  for (int i = 0; i < 6; ++i) dir = &dir->Dir("LONGNAME.D" + std::to_string(i));
  dir->File("F123.TXT", "x");
  m.Keys = {kEsc};
  auto r = RunLupor(m, "F*.TXT /N /P");
  ASSERT_EQ(r.ExitCode, 254) << Visible(r.Output);
  std::vector<std::string> screen = Render(r.Output, 80);
  EXPECT_EQ(screen.back(), "Programm abgebrochen.") << Show(screen);
  EXPECT_EQ(screen[screen.size() - 2], "  C:\\F121.TXT") << Show(screen);
}

TEST(BatchOnStandardOutput, EachLineHasARowOfItsOwn) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.File("A.TXT", "x");
  root.Dir("SUBDIRECTORY").File("B.TXT", "x");
  auto r = RunLupor(m, "=:'COPY'A:' /N");
  ASSERT_EQ(r.ExitCode, 3) << Visible(r.Output);
  std::string ideal = kBanner;
  for (const char* path : {"C:\\A.TXT", "C:\\SUBDIRECTORY", "C:\\SUBDIRECTORY\\B.TXT"})
    ideal += std::string("COPY ") + path + " A:\r\n  " + path + "\r\n";
  EXPECT_EQ(Show(Render(r.Output, 80)), Show(Render(ideal + "3 Dateien gefunden.\r\n", 80))) << Visible(r.Output);
}

TEST(Progress, IsWrittenBeforeTheFileIsRead) {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("DIR").File("BIG.TXT", std::string(5000, '.') + "TEXT");
  m.LogOutput = true;
  auto r = RunLupor(m, "*.TXT \"TEXT\" /N");
  ASSERT_EQ(r.ExitCode, 1) << Visible(r.Output);
  size_t shown = m.Log.size(), opened = m.Log.size();
  for (size_t i = 0; i < m.Log.size(); ++i) {
    if (shown == m.Log.size() && m.Log[i] == "output C:\\DIR") shown = i;
    if (opened == m.Log.size() && m.Log[i].rfind("open C:\\DIR\\BIG.TXT", 0) == 0) opened = i;
  }
  ASSERT_LT(opened, m.Log.size());
  EXPECT_LT(shown, opened);
}

TEST(PlainText, HoldsTheBannerTheLinesAndTheReportAlone) {
  FakeMachine m = WithFiles(30);
  m.PlainText = true;
  m.DriveOf('C').Root.File("LAST.DAT", "xy", 0x21, Stamp(1994, 3, 5, 9, 5, 0));
  auto r = RunLupor(m, "/P /GROESSE =:'DEL'' L*.*");  // no prompt, so no key is needed
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(Visible(r.Output), Visible("\nLupor Version 4.1\n\nDEL C:\\LAST.DAT \n"
                                       "  C:\\LAST.DAT [RA] 2 Byte - 5.3.1994 - 9:05:00\n"
                                       "1 Datei gefunden.\n"
                                       "Gr\x94\xE1" "e der Datei                 : 2 Byte\n"));
}

TEST(PlainText, IsNeverPaged) {
  FakeMachine m = WithFiles(60);
  m.PlainText = true;
  auto r = RunLupor(m, "/N /PAUSE");
  EXPECT_EQ(r.ExitCode, 60);
  EXPECT_EQ(r.Output.find(kPrompt), std::string::npos);
  EXPECT_EQ(r.Output.find('\r'), std::string::npos);
  std::string end = "  C:\\F160.TXT\n60 Dateien gefunden.\n";
  EXPECT_EQ(r.Output.substr(r.Output.size() - end.size()), end) << Visible(r.Output);
}

}  // namespace
