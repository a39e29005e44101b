// The host executable on a real terminal and into a pipe: the screen's
// size from the terminal (also after it is resized), the progress line on
// one row, the help words without waiting, and plain text into a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "host/terminal_run.h"
#include "screen_model.h"

using hosttest::TempTree;
using screen_model::Render;
using screen_model::Show;

namespace {

const std::string kPrompt = "Weiter mit beliebiger Taste...";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Size {
  int Columns, Rows;
};

class TerminalScreen : public ::testing::TestWithParam<Size> {};

TEST_P(TerminalScreen, LongPathsLeaveOnlyTheListingLinesAndTheReport) {
  // Ten directories deep, one entry a level: the order is known.
  TempTree tree;
  std::string relative, dos = "C:";
  std::vector<std::string> listed;
  for (int level = 1; level <= 10; ++level) {
    std::string number = (level < 10 ? "0" : "") + std::to_string(level);
    relative += (relative.empty() ? "" : "/") + std::string("leveldir.n") + number;
    tree.Dir(relative);
    dos += "\\LEVELDIR.N" + number;
    listed.push_back(dos);
  }
  tree.File(relative + "/f.txt", "x");
  listed.push_back(dos + "\\F.TXT");

  hosttest::TerminalOptions options;
  options.Columns = GetParam().Columns;
  options.Rows = GetParam().Rows;
  options.Drives = "C=" + tree.Root();
  hosttest::TerminalRun run = RunInTerminal(hosttest::GermanExecutable(), {"C:", "/N"}, options);
  ASSERT_EQ(run.ExitCode, 11) << run.Output;
  std::string shown = hosttest::TerminalText(run.Output);
  std::string ideal = "\r\nLupor Version 4.1\r\n\r\n";
  for (const std::string& line : listed) ideal += "  " + line + "\r\n";
  ideal += "11 Dateien gefunden.\r\n";
  size_t columns = size_t(options.Columns);
  EXPECT_EQ(Show(Render(shown, columns)), Show(Render(ideal, columns))) << shown;
  EXPECT_NE(shown.find("Durchsuche Verzeichnis : C:\\...\\LEVELDIR.N"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalScreen, ::testing::Values(Size{80, 25}, Size{132, 40}),
                         [](const auto& info) {
                           return std::to_string(info.param.Columns) + "x" + std::to_string(info.param.Rows);
                         });

// The listing lines between the prompts of a run's screen text.
std::vector<size_t> LinesPerPage(const std::string& text) {
  std::vector<size_t> counts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(kPrompt, start);
    counts.push_back(Count(text.substr(start, at == std::string::npos ? std::string::npos : at - start), "  C:\\F"));
    if (at == std::string::npos) return counts;
    start = at + kPrompt.size();
  }
}

TEST(TerminalPager, PagesByTheRowsTheTerminalHasNow) {
  // 25 rows at the start, 40 once the first prompt is up.
  TempTree tree;
  for (int i = 0; i < 100; ++i) tree.File("f" + std::to_string(100 + i) + ".txt");
  hosttest::TerminalOptions options;
  options.Drives = "C=" + tree.Root();
  size_t answered = 0;
  options.OnOutput = [&](const std::string& output, hosttest::TerminalControl& terminal) {
    size_t prompts = Count(output, kPrompt);
    for (; answered < prompts; ++answered) {
      if (answered == 0) terminal.Resize(80, 40);
      terminal.Type("x");
    }
  };
  hosttest::TerminalRun run = RunInTerminal(hosttest::GermanExecutable(), {"C:", "/N", "/PAUSE"}, options);
  ASSERT_EQ(run.ExitCode, 100) << run.Output;
  EXPECT_EQ(LinesPerPage(hosttest::TerminalText(run.Output)), (std::vector<size_t>{22, 40, 38}));
}

TEST(TerminalHelp, TheHelpWordsNeedNoKey) {
  struct Case {
    std::string Executable, Word, Last;
  } cases[] = {
      {hosttest::GermanExecutable(), "--help", "$Hexzahl         - sucht nach Bytefolge\r\n"},
      {hosttest::GermanExecutable(), "/?", "$Hexzahl         - sucht nach Bytefolge\r\n"},
      {hosttest::EnglishExecutable(), "--help", "$HexNumber       - search for Bytes in Files\r\n"},
      {hosttest::EnglishExecutable(), "/?", "$HexNumber       - search for Bytes in Files\r\n"},
      {hosttest::GermanExecutable(), "--version", "\r\nLupor Version 4.1\r\n"},
      {hosttest::EnglishExecutable(), "--version", "\r\nLupor Version 4.1\r\n"},
  };
  for (const Case& c : cases) {
    hosttest::TerminalOptions options;
    options.TimeoutSeconds = 10;
    hosttest::TerminalRun run = RunInTerminal(c.Executable, {c.Word}, options);
    std::string text = hosttest::TerminalText(run.Output);
    EXPECT_EQ(run.ExitCode, 0) << c.Executable << " " << c.Word << "\n" << text;
    ASSERT_GE(text.size(), c.Last.size()) << c.Word;
    EXPECT_EQ(text.substr(text.size() - c.Last.size()), c.Last) << c.Executable << " " << c.Word;
    EXPECT_EQ(text.find("-- ENTER --"), std::string::npos) << c.Word;
  }
}

hosttest::RunOptions PlainOptions(const TempTree& tree) {
  hosttest::RunOptions options;
  options.Drives = "C=" + tree.Root();
  options.Output = "";  // LUPOR_OUTPUT not set: the pipe gets plain text
  return options;
}

TEST(PlainOutput, APipeGetsTheBannerTheLinesAndTheReport) {
  TempTree tree;
  tree.File("readme.txt", "hello");
  tree.File("other.dat", "x");
  hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:", "*.TXT", "/N", "/GROESSE"},
                                           PlainOptions(tree));
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "\nLupor Version 4.1\n\n  C:\\README.TXT\n1 Datei gefunden.\n" +
                            hosttest::Utf8("Gr\x94\xE1" "e der Datei                 : 5 Byte\n"));
}

TEST(PlainOutput, HasNoCarriageReturnProgressOrPrompt) {
  TempTree tree;
  for (int i = 0; i < 60; ++i) tree.Dir("d" + std::to_string(i)), tree.File("d" + std::to_string(i) + "/f.txt");
  for (const char* setting : {"", "text"}) {
    hosttest::RunOptions options = PlainOptions(tree);
    options.Output = setting;
    hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:", "F.TXT", "/PAUSE"}, options);
    EXPECT_EQ(run.ExitCode, 60) << setting;
    EXPECT_EQ(run.Output.find('\r'), std::string::npos) << setting;
    EXPECT_EQ(run.Output.find("Durchsuche"), std::string::npos) << setting;
    EXPECT_EQ(run.Output.find("Weiter"), std::string::npos) << setting;
    EXPECT_EQ(Count(run.Output, "\n  C:\\D"), 60u) << setting;
    EXPECT_EQ(Count(run.Output, "\n"), 3u + 60u + 1u) << setting;
  }
}

TEST(PlainOutput, AnUnknownSettingIsRefused) {
  TempTree tree;
  hosttest::RunOptions options = PlainOptions(tree);
  options.Output = "screen";
  hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:"}, options);
  EXPECT_EQ(run.ExitCode, 255);
  EXPECT_EQ(run.Output, "");
  EXPECT_NE(run.Error.find("LUPOR_OUTPUT"), std::string::npos) << run.Error;
}

}  // namespace
