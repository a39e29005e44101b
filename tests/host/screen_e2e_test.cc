// The host executable on a real terminal and into a pipe: the screen's
// size from the terminal (also after it is resized), the progress line on
// one row, the help words without waiting, and plain text into a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "host/terminal_run.h"
#include "host/usage_screen.h"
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
  EXPECT_EQ(LinesPerPage(hosttest::TerminalText(run.Output)), (std::vector<size_t>{22, 39, 39, 0}));
}

TEST(TerminalPager, TheAbortTextCoversThePromptBehindTheProgressPath) {
  // The order is known: drive C: (ten files) before D:, where a chain of
  // eleven directories, one a level, ends in a file whose line takes two
  // rows. The 21 one-row lines fill the page less one row, so the prompt
  // comes before the long line, behind the progress path, which is short
  // enough to hold it.
  TempTree c, d;
  for (int i = 0; i < 10; ++i)
    hosttest::SetModificationTime(c.File("f" + std::to_string(100 + i) + ".txt"), 2003, 2, 1, 4, 5, 6);
  std::string relative;
  std::vector<std::string> chain;
  for (int level = 1; level <= 11; ++level) chain.push_back(d.Dir(relative += (level > 1 ? "/x" : "x")));
  std::string big = d.File(relative + "/longname.txt");
  ASSERT_EQ(truncate(big.c_str(), 99999999999), 0);  // sparse
  hosttest::SetModificationTime(big, 2003, 2, 1, 4, 5, 6);
  for (size_t i = chain.size(); i-- > 0;) hosttest::SetModificationTime(chain[i], 2003, 2, 1, 4, 5, 6);
  hosttest::TerminalOptions options;
  options.Drives = "C=" + c.Root() + ";D=" + d.Root();
  options.Environment = {"TZ=UTC"};
  bool typed = false;
  options.OnOutput = [&](const std::string& output, hosttest::TerminalControl& terminal) {
    if (!typed && output.find(kPrompt) != std::string::npos) terminal.Type("\x1b"), typed = true;
  };
  hosttest::TerminalRun run = RunInTerminal(hosttest::GermanExecutable(), {"C:", "D:", "/PAUSE"}, options);
  ASSERT_EQ(run.ExitCode, 254) << run.Output;
  std::string text = hosttest::TerminalText(run.Output);
  // The prompt stood behind the path of the directory being searched.
  EXPECT_NE(text.find("Durchsuche Verzeichnis : D:\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X\\X" + kPrompt), std::string::npos)
      << text;
  std::vector<std::string> screen = Render(text, 80);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), "Programm abgebrochen.") << Show(screen);
  EXPECT_EQ(std::count_if(screen.begin(), screen.end(), [](const std::string& row) { return row.rfind("  ", 0) == 0; }),
            21)
      << Show(screen);
  for (const std::string& row : screen) EXPECT_EQ(row.find("Taste"), std::string::npos) << Show(screen);
}

// The usage screen whole, as a run without words writes it into a pipe
// (plain text, without the pause), with the line ends a terminal gets.
std::string UsageForTerminal(const std::string& executable) {
  hosttest::RunOptions plain;
  plain.Output = "";
  std::string text;
  for (char c : hosttest::RunProgram(executable, {}, plain).Output) text += c == '\n' ? "\r\n" : std::string(1, c);
  return text;
}

TEST(TerminalHelp, TheHelpWordsNeedNoKey) {
  struct Case {
    std::string Executable, Word;
    bool Usage;  // the usage screen; otherwise the banner alone
  } cases[] = {
      {hosttest::GermanExecutable(), "--help", true},      {hosttest::GermanExecutable(), "/?", true},
      {hosttest::EnglishExecutable(), "--help", true},     {hosttest::EnglishExecutable(), "/?", true},
      {hosttest::GermanExecutable(), "--version", false},  {hosttest::EnglishExecutable(), "--version", false},
  };
  for (const Case& c : cases) {
    std::string expected = c.Usage ? UsageForTerminal(c.Executable) : "\r\nLupor Version 4.1\r\n";
    hosttest::TerminalOptions options;
    options.TimeoutSeconds = 10;
    hosttest::TerminalRun run = RunInTerminal(c.Executable, {c.Word}, options);
    std::string text = hosttest::Utf8(hosttest::TerminalText(run.Output));
    EXPECT_EQ(run.ExitCode, 0) << c.Executable << " " << c.Word << "\n" << text;
    EXPECT_EQ(text, expected) << c.Executable << " " << c.Word;
    EXPECT_EQ(text.find(hosttest::UsagePauseLine()), std::string::npos) << c.Word;
  }
}

TEST(TerminalBreak, CtrlCLeavesTheShellARowOfItsOwn) {
  // At the pager's prompt the cursor stands behind it (the keyboard does
  // not echo); at the usage screen's pause it is at the start of a row,
  // where the terminal echoes "^C". Either way the run ends that row.
  TempTree tree;
  for (int i = 0; i < 40; ++i) tree.File("f" + std::to_string(100 + i) + ".txt");
  struct Case {
    std::vector<std::string> Words;
    std::string Prompt, Rest;
  } cases[] = {
      {{"C:", "/N", "/PAUSE"}, kPrompt, "\r\n"},
      {{}, Edition.UsageBeforePause[kUsageLinesBeforePause - 1], "\r\n^C\r\n"},
  };
  for (const Case& c : cases) {
    hosttest::TerminalOptions options;
    options.Drives = "C=" + tree.Root();
    bool typed = false;
    options.OnOutput = [&](const std::string& output, hosttest::TerminalControl& terminal) {
      if (!typed && output.find(c.Prompt) != std::string::npos) terminal.Type("\x03"), typed = true;
    };
    hosttest::TerminalRun run = RunInTerminal(hosttest::GermanExecutable(), c.Words, options);
    ASSERT_EQ(run.ExitCode, 255) << run.Output;
    std::string text = hosttest::TerminalText(run.Output);
    size_t at = text.rfind(c.Prompt);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + c.Prompt.size()), c.Rest) << c.Prompt;
  }
}

// Ctrl-C while the progress line shows a path as long as its row holds:
// the terminal's "^C" lands on that row, behind the path, and nothing is
// written on the row after it.
TEST(TerminalBreak, TheEchoStaysOnTheProgressRowAndNothingFollowsIt) {
  TempTree tree;
  // C:\LEVELDIR.N00\LEVELDIR.N01\LEVELDIR.N02\DEEPEST1.ABC: 54 characters,
  // the whole room behind the prefix on 80 columns when nothing is kept free.
  std::string dir;
  for (int level = 0; level < 3; ++level) tree.Dir(dir += "LEVELDIR.N0" + std::to_string(level) + "/");
  tree.Dir(dir += "DEEPEST1.ABC");
  // A large sparse file to search keeps the walk in that directory.
  ASSERT_EQ(truncate(tree.File(dir + "/BIG.DAT").c_str(), 64LL << 30), 0);
  hosttest::TerminalOptions options;
  options.Drives = "C=" + tree.Root();
  bool typed = false;
  options.OnOutput = [&](const std::string& output, hosttest::TerminalControl& terminal) {
    if (!typed && output.find("\\DEEPEST1.ABC") != std::string::npos) terminal.Type("\x03"), typed = true;
  };
  hosttest::TerminalRun run = RunInTerminal(hosttest::GermanExecutable(), {"C:", "-D", "\"NEEDLE\""}, options);
  ASSERT_EQ(run.ExitCode, 255) << run.Output;
  std::vector<std::string> rows = Render(hosttest::TerminalText(run.Output), 80);
  size_t at = 0;
  while (at < rows.size() && rows[at].find("^C") == std::string::npos) ++at;
  ASSERT_LT(at, rows.size()) << Show(rows);
  EXPECT_EQ(rows[at].compare(0, 25, "Durchsuche Verzeichnis : "), 0) << Show(rows);
  EXPECT_NE(rows[at].find("\\DEEPEST1.ABC^C"), std::string::npos) << Show(rows);
  EXPECT_EQ(at + 1, rows.size()) << "rows after the echo:\n" << Show(rows);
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

// Runs the German program in the root of `tree` with standard output a
// pipe whose reader has gone before anything was written; its exit code.
int RunIntoAClosedPipe(const TempTree& tree, const std::vector<std::string>& words) {
  int out[2];
  if (pipe(out) != 0) return -1;
  close(out[0]);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    if (chdir(tree.Root().c_str()) != 0) _exit(127);
    setenv("LUPOR_DRIVES", ("C=" + tree.Root()).c_str(), 1);
    unsetenv("LUPOR_OUTPUT");
    std::vector<char*> argv{const_cast<char*>("lupor")};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(hosttest::GermanExecutable().c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(PlainOutput, APipeWhoseReaderHasGoneEndsARunThatOnlyShows) {
  // More listing text than is held back before the first write: 1200
  // files deep down, each line near 60 bytes; and more found than the 255
  // an exit code can count (254 at a normal end).
  TempTree tree;
  std::string deep = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee";
  tree.Dir("aaaaaaaa"), tree.Dir("aaaaaaaa/bbbbbbbb"), tree.Dir("aaaaaaaa/bbbbbbbb/cccccccc");
  tree.Dir("aaaaaaaa/bbbbbbbb/cccccccc/dddddddd"), tree.Dir(deep);
  for (int i = 0; i < 1200; ++i) tree.File(deep + "/f" + std::to_string(1000 + i) + ".txt");
  tree.File("top.txt");
  // Nobody sees the rest: the run ends as a break ends it.
  EXPECT_EQ(RunIntoAClosedPipe(tree, {"C:", "*.TXT", "/N"}), 255);
  // A run that writes a batch file or changes what it finds goes on to the
  // end without output.
  EXPECT_EQ(RunIntoAClosedPipe(tree, {"C:", "*.TXT", "/N", "=OUT.BAT:'DEL''"}), 254);
  std::string batch = hosttest::ReadBytes(tree.Path("OUT.BAT"));
  EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 1201);
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "no user.* extended attributes";
  EXPECT_EQ(RunIntoAClosedPipe(tree, {"C:", "*.TXT", "/N", "+s"}), 254);
  EXPECT_EQ(hosttest::DosAttrib(tree.Path("top.txt")), "0x24");
  EXPECT_EQ(hosttest::DosAttrib(tree.Path(deep + "/f2199.txt")), "0x24");
}

TEST(PlainOutput, TheEchoOfARejectedWordEndsItsRow) {
  // The echo line is the last thing written and DOS ends it with no line
  // end: a pipe's next line and the shell's prompt would be glued to it.
  TempTree tree;
  const std::string echo = "LUPOR C: /NOSUCH ";
  hosttest::RunOptions options = PlainOptions(tree);
  hosttest::Run plain = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:", "/NOSUCH"}, options);
  EXPECT_EQ(plain.ExitCode, 255);
  ASSERT_GE(plain.Output.size(), echo.size() + 1);
  EXPECT_EQ(plain.Output.substr(plain.Output.size() - echo.size() - 1), echo + "\n");
  // The DOS screen's byte stream keeps DOS's bytes.
  options.Output = "dos";
  hosttest::Run dos = hosttest::RunProgram(hosttest::GermanExecutable(), {"C:", "/NOSUCH"}, options);
  ASSERT_GE(dos.Output.size(), echo.size());
  EXPECT_EQ(dos.Output.substr(dos.Output.size() - echo.size()), echo);
  hosttest::TerminalOptions terminal;
  terminal.Drives = "C=" + tree.Root();
  hosttest::TerminalRun shown = RunInTerminal(hosttest::GermanExecutable(), {"C:", "/NOSUCH"}, terminal);
  EXPECT_EQ(shown.ExitCode, 255);
  std::string text = hosttest::TerminalText(shown.Output);
  ASSERT_GE(text.size(), echo.size() + 2);
  EXPECT_EQ(text.substr(text.size() - echo.size() - 2), echo + "\r\n");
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
