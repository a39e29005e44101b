// End to end on the host: the real executables over temporary trees mapped
// as DOS drives through LUPOR_DRIVES. Output is checked as the bytes a
// terminal receives (UTF-8), files through the host's own calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "host/usage_screen.h"

namespace {

using hosttest::RunOptions;
using hosttest::TempTree;

// The listing lines of an output: every piece between carriage returns and
// line feeds that starts like one ("  C:\"), trailing blanks dropped.
std::vector<std::string> ListingLines(const std::string& output) {
  std::vector<std::string> lines;
  for (std::string piece : hosttest::OutputPieces(output)) {
    if (piece.size() > 5 && piece.compare(0, 2, "  ") == 0 && piece[3] == ':' && piece[4] == '\\') {
      piece.erase(piece.find_last_not_of(' ') + 1);
      lines.push_back(piece.substr(2));
    }
  }
  return lines;
}

// The paths of the listing lines (up to the first blank behind the name).
std::set<std::string> ListedPaths(const std::string& output) {
  std::set<std::string> paths;
  for (const std::string& line : ListingLines(output)) paths.insert(line.substr(0, line.find(" [")));
  return paths;
}

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree.Root().empty());
    if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
  }
  hosttest::Run Lupor(const std::vector<std::string>& words, RunOptions options = {}) {
    if (options.Drives.empty()) options.Drives = "C=" + tree.Root();
    if (options.WorkingDirectory.empty()) options.WorkingDirectory = tree.Root();
    options.Environment.push_back("TZ=UTC");
    return hosttest::RunProgram(hosttest::GermanExecutable(), words, options);
  }
  TempTree tree;
};

TEST_F(HostRun, WalksTheMappedTreeAndEndsWithTheCount) {
  tree.Dir("docs");
  tree.Dir("docs/old");
  tree.File("readme.txt", "hello");
  tree.File("docs/a.txt", "12345");
  tree.File("docs/old/b.txt");
  hosttest::SetModificationTime(tree.Path("docs/a.txt"), 1994, 3, 5, 9, 5, 0);
  hosttest::Run run = Lupor({"C:"});
  EXPECT_EQ(run.ExitCode, 5) << run.Output << run.Error;
  EXPECT_EQ(ListedPaths(run.Output), (std::set<std::string>{"C:\\README.TXT", "C:\\DOCS", "C:\\DOCS\\A.TXT",
                                                            "C:\\DOCS\\OLD", "C:\\DOCS\\OLD\\B.TXT"}));
  EXPECT_NE(run.Output.find("  C:\\DOCS\\A.TXT [A] 5 Byte - 5.3.1994 - 9:05:00"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Durchsuche Verzeichnis : C:\\DOCS\\OLD"), std::string::npos);
  EXPECT_NE(run.Output.find("5 Dateien gefunden."), std::string::npos);
  EXPECT_EQ(run.Error, "");
}

TEST_F(HostRun, ExitCodeIs254AboveTwoHundredFiftyFive) {
  tree.Dir("many");
  for (int i = 0; i < 254; ++i) tree.File("many/f" + std::to_string(i) + ".txt");
  EXPECT_EQ(Lupor({"C:"}).ExitCode, 255);  // 254 files and their directory
  tree.File("many/one-more.txt");
  tree.File("many/two-more.txt");
  EXPECT_EQ(Lupor({"C:"}).ExitCode, 254);
}

TEST_F(HostRun, AMalformedDriveTableEndsWith255BeforeAnything) {
  for (const char* table : {"1=/tmp", "C=tmp", "C=/;C=/tmp", "C=", "C=/no/such/root", "CX=/", ";"}) {
    RunOptions options;
    options.Drives = table;
    hosttest::Run run = Lupor({"C:"}, options);
    EXPECT_EQ(run.ExitCode, 255) << table;
    EXPECT_EQ(run.Output, "") << table;
    EXPECT_NE(run.Error.find("LUPOR_DRIVES"), std::string::npos) << table << ": " << run.Error;
  }
}

TEST_F(HostRun, SeveralDrivesAndTheCurrentOne) {
  tree.Dir("c");
  tree.Dir("d");
  tree.Dir("d/work");
  tree.File("c/one.txt");
  tree.File("d/work/two.txt");
  RunOptions options;
  options.Drives = "C=" + tree.Path("c") + ";D=" + tree.Path("d");
  options.WorkingDirectory = tree.Path("d/work");
  hosttest::Run run = Lupor({"."}, options);
  EXPECT_EQ(ListedPaths(run.Output), (std::set<std::string>{"D:\\WORK\\TWO.TXT"})) << run.Output;
  run = Lupor({"C:", "D:"}, options);
  EXPECT_EQ(ListedPaths(run.Output),
            (std::set<std::string>{"C:\\ONE.TXT", "D:\\WORK", "D:\\WORK\\TWO.TXT"}));
  EXPECT_EQ(run.ExitCode, 3);
  run = Lupor({"E:"}, options);
  EXPECT_EQ(run.ExitCode, 255);
}

TEST_F(HostRun, WithoutTheTableDriveCIsTheHostRoot) {
  tree.File("here.txt");
  RunOptions options;  // no LUPOR_DRIVES
  options.WorkingDirectory = tree.Root();
  hosttest::Run run = hosttest::RunProgram(hosttest::GermanExecutable(), {".", "HERE.TXT"}, options);
  std::vector<std::string> lines = ListingLines(run.Output);
  ASSERT_EQ(lines.size(), 1u) << run.Output;
  EXPECT_EQ(lines[0].compare(0, 7, "C:\\TMP\\"), 0) << lines[0];
  EXPECT_NE(lines[0].find("\\HERE.TXT ["), std::string::npos) << lines[0];
  EXPECT_EQ(run.ExitCode, 1);
}

TEST_F(HostRun, AwkwardHostNamesGetTheirShortNames) {
  tree.Dir("n");
  struct {
    const char* Host;
    const char* Dos;  // UTF-8, as the terminal shows it
  } names[] = {
      {"Long File Name.html", "LONGFI~1.HTM"},
      {"MixedCase.Txt", "MIXEDC~1.TXT"},
      {"mixed.txt", "MIXED.TXT"},
      {"with space.txt", "WITHSP~1.TXT"},
      {"many.dots.in.name", "MANYDO~1.NAM"},
      {".hidden", "HIDDEN~1"},
      {"gr\xC3\xB6\xC3\x9F" "e.txt", "GR\xC3\x96\xC3\x9F" "E.TXT"},
      {"euro\xE2\x82\xAC.txt", "EURO_~1.TXT"},
      {"bad\xFF" "name", "BAD_NA~1"},
      {"con", "CON~1"},
  };
  for (const auto& n : names) tree.File(std::string("n/") + n.Host);
  hosttest::Run run = Lupor({"C:\\N\\", "/V"});
  std::set<std::string> expected, listed;
  for (const auto& n : names) expected.insert(std::string("C:\\N\\") + n.Dos);
  for (const std::string& path : ListedPaths(run.Output))
    if (path.compare(0, 5, "C:\\N\\") == 0) listed.insert(path);
  EXPECT_EQ(listed, expected) << run.Output;
  EXPECT_NE(run.Output.find("C:\\N\\HIDDEN~1 [HA]"), std::string::npos);
}

TEST_F(HostRun, CaseCollisionsGetDistinctNames) {
  tree.File("readme.txt", "small");
  tree.File("README.TXT", "LARGE");
  tree.File("ReadMe.Txt", "Mixed");
  std::set<std::string> paths = ListedPaths(Lupor({"C:"}).Output);
  EXPECT_EQ(paths, (std::set<std::string>{"C:\\README.TXT", "C:\\README~1.TXT", "C:\\README~2.TXT"}));
  // The same names on every run.
  EXPECT_EQ(ListedPaths(Lupor({"C:"}).Output), paths);
}

TEST_F(HostRun, AttributesAreReadFromAndWrittenToTheHost) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  std::string system = tree.File("system.dat", "s");
  std::string plain = tree.File("plain.txt", "p");
  std::string old = tree.File("old.txt", "o");
  hosttest::SetDosAttrib(system, "0x27");
  chmod(system.c_str(), 0444);
  hosttest::SetDosAttrib(old, std::string("0x21\0", 5));
  hosttest::Run run = Lupor({"C:", "/NA"});
  EXPECT_NE(run.Output.find("C:\\SYSTEM.DAT [RHSA]"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("C:\\PLAIN.TXT [A]"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("C:\\OLD.TXT [A]"), std::string::npos) << run.Output;

  // Set read-only and hidden, clear archive on PLAIN.TXT.
  run = Lupor({"C:", "PLAIN.TXT", "+rhA", "/NA"});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_NE(run.Output.find("C:\\PLAIN.TXT [RH]"), std::string::npos) << run.Output;
  EXPECT_EQ(hosttest::DosAttrib(plain), "0x03");
  struct stat info;
  stat(plain.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0222, 0u);

  // Clear read-only again: write bits where read bits are, less the umask.
  run = Lupor({"C:", "PLAIN.TXT", "+R"});
  stat(plain.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0200, 0200u);
  // The extended attribute keeps up with the mode, for Samba and Wine.
  EXPECT_EQ(hosttest::DosAttrib(plain), "0x02");
}

TEST_F(HostRun, StampsAreClampedToWhatDosHolds) {
  std::string early = tree.File("early.txt");
  std::string late = tree.File("late.txt");
  std::string odd = tree.File("odd.txt");
  hosttest::SetModificationTime(early, 1970, 1, 2, 3, 4, 5);
  hosttest::SetModificationTime(late, 2200, 6, 1, 12, 0, 0);
  hosttest::SetModificationTime(odd, 2003, 4, 5, 6, 7, 9);
  hosttest::Run run = Lupor({"C:"});
  EXPECT_NE(run.Output.find("C:\\EARLY.TXT [A] 0 Byte - 1.1.1980 - 0:00:00"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("C:\\LATE.TXT [A] 0 Byte - 31.12.2107 - 23:59:58"), std::string::npos);
  EXPECT_NE(run.Output.find("C:\\ODD.TXT [A] 0 Byte - 5.4.2003 - 6:07:08"), std::string::npos);
}

TEST_F(HostRun, ANewStampChangesTheModificationTimeOnly) {
  std::string file = tree.File("s.txt", "x");
  struct stat before;
  stat(file.c_str(), &before);
  hosttest::Run run = Lupor({"C:", "S.TXT", "+24.12.1999", "+18:30:00"});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  struct stat after;
  stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mtime, 946060200);  // 1999-12-24 18:30:00 UTC
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
}

TEST_F(HostRun, AFifoInTheTreeNeverBlocksTheWalk) {
  tree.Dir("d");
  tree.File("d/text.txt", "needle");
  ASSERT_EQ(mkfifo(tree.Path("d/pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(tree.Path("pipe2").c_str(), 0644), 0);
  // A walk that blocked on a FIFO would not end: the harness's time limit
  // ends it, and its exit code is then -1.
  hosttest::Run run = Lupor({"C:", "\"needle\""});
  EXPECT_EQ(run.ExitCode, 2) << run.Output;
  // A directory has no content to test: it is listed like any entry.
  EXPECT_EQ(ListedPaths(run.Output), (std::set<std::string>{"C:\\D", "C:\\D\\TEXT.TXT"}));
}

TEST_F(HostRun, ALinkLoopIsShownButNotWalked) {
  tree.Dir("a");
  tree.Dir("a/b");
  tree.File("a/b/x.txt");
  tree.Link("a/b/up", "../..");
  tree.Link("a/b/broken", "nothing");
  hosttest::Run run = Lupor({"C:"});
  EXPECT_EQ(ListedPaths(run.Output),
            (std::set<std::string>{"C:\\A", "C:\\A\\B", "C:\\A\\B\\X.TXT", "C:\\A\\B\\UP"}))
      << run.Output;
  EXPECT_EQ(run.ExitCode, 4);
}

TEST_F(HostRun, ContentSearchReadsThroughTheShortNames) {
  tree.Dir("Some Folder");
  tree.File("Some Folder/Notes For Later.txt", "remember the milk");
  tree.File("Some Folder/other.txt", "nothing here");
  hosttest::Run run = Lupor({"C:", "\"MILK\""});
  EXPECT_EQ(ListedPaths(run.Output), (std::set<std::string>{"C:\\SOMEFO~1", "C:\\SOMEFO~1\\NOTESF~1.TXT"})) << run.Output;
}

TEST_F(HostRun, TenThousandEntriesInOneDirectory) {
  tree.Dir("big");
  for (int i = 0; i < 10000; ++i) tree.File("big/Quarterly report " + std::to_string(i) + ".xlsx");
  hosttest::Run run = Lupor({"C:"});
  EXPECT_EQ(run.ExitCode, 254);
  EXPECT_NE(run.Output.find("10001 Dateien gefunden."), std::string::npos);
  std::set<std::string> paths = ListedPaths(run.Output);
  EXPECT_EQ(paths.size(), 10001u);
}

TEST_F(HostRun, ADosPathBeyondItsCapacityIsNotSearched) {
  // 320 levels of 12-character names: the host path passes PATH_MAX, and
  // the DOS path passes the finder's 4092 characters at level 315.
  int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 320; ++i) {
    mkdirat(fd, "abcdefgh.ijk", 0755);
    int next = openat(fd, "abcdefgh.ijk", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644));
  close(fd);
  hosttest::Run run = Lupor({"C:"});
  EXPECT_EQ(run.ExitCode, 254);
  // Levels 1 to 315 are listed (each by its parent); level 315 is not
  // searched, since "C:" and 315 times "\ABCDEFGH.IJK" are 4097 characters.
  EXPECT_NE(run.Output.find("\r315 Dateien gefunden."), std::string::npos)
      << run.Output.substr(run.Output.size() > 300 ? run.Output.size() - 300 : 0);
}

TEST_F(HostRun, TheGermanTextsReachTheTerminalAsUtf8) {
  RunOptions options;
  options.Input = "\n";
  hosttest::Run usage = Lupor({}, options);
  EXPECT_EQ(usage.ExitCode, 0);
  // The whole screen, its umlauts and sharp s included.
  EXPECT_NE(usage.Output.find(hosttest::GermanUsage("\r\n", true)), std::string::npos) << usage.Output;
  hosttest::Run search = Lupor({"C:"});
  EXPECT_NE(search.Output.find("\r\nDurchsuche Verzeichnis : C:"), std::string::npos) << search.Output;
  tree.File("x.txt", "12");
  hosttest::Run sizes = Lupor({"C:", "/GROESSE"});
  EXPECT_NE(sizes.Output.find("Gr\xC3\xB6\xC3\x9F" "e der Datei"), std::string::npos) << sizes.Output;
}

TEST_F(HostRun, TheUsagePauseTakesOneLineOfInput) {
  RunOptions options;
  options.Input = "";
  hosttest::Run run = Lupor({}, options);  // end of input ends the pause
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Output.find(hosttest::GermanUsage("\r\n", true)), std::string::npos) << run.Output;
  // Plain text has no pause and waits for nothing: the screen without the
  // pause's line ends the output.
  options.Output = "";
  options.Input = "typed\n";
  run = Lupor({}, options);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string plain = hosttest::GermanUsage("\n", false);
  ASSERT_GE(run.Output.size(), plain.size()) << run.Output;
  EXPECT_EQ(run.Output.substr(run.Output.size() - plain.size()), plain);
  EXPECT_EQ(run.Output.find(hosttest::UsagePauseLine()), std::string::npos);
}

TEST_F(HostRun, AWordWithoutACodePage437FormIsABadParameter) {
  hosttest::Run run = Lupor({"C:", "\"\xE2\x82\xAC\""});
  EXPECT_EQ(run.ExitCode, 255) << run.Output;
  EXPECT_NE(run.Output.find("Falscher Parameter!"), std::string::npos) << run.Output;
  // Umlauts have one: a content search for them runs.
  tree.File("t.txt", "Gr\x94\xE1" "e");
  run = Lupor({"C:", "\"gr\xC3\xB6\xC3\x9F" "e\""});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
}

// A control character inside an argument stays in its word: the echo of
// the rejected word shows it as "_", where a blank would split the word.
TEST_F(HostRun, AControlCharacterStaysInItsWordAndEchoesAsUnderscore) {
  hosttest::Run run = Lupor({"C:", "/Q\x1b[2J\x07Z"}, RunOptions{});
  EXPECT_EQ(run.ExitCode, 255) << run.Output;
  EXPECT_NE(run.Output.find("LUPOR C: /Q_[2J_Z"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find_first_of("\x1b\x07"), std::string::npos) << run.Output;
}

// In a Latin-1 locale the words are Latin-1: a typed "\xC4*.*" is "Ä*.*".
TEST_F(HostRun, WordsAreTakenInTheLocalesCharacterSet) {
  TempTree locales;
  std::string make = "localedef -i de_DE -f ISO-8859-1 '" + locales.Path("de_DE.ISO-8859-1") + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  tree.File("\xC3\xA4pfel.txt");  // the host name in UTF-8
  tree.File("birne.txt");
  RunOptions options;
  options.Output = "";
  options.Environment = {"LOCPATH=" + locales.Root(), "LC_ALL=de_DE.ISO-8859-1"};
  hosttest::Run run = Lupor({"C:", "\xC4*.*"}, options);
  EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Error;
  EXPECT_NE(run.Output.find("C:\\\xC3\x84PFEL.TXT"), std::string::npos) << run.Output;
  // A character of the locale's set without a code page 437 form (the
  // control character 0x82 among these three) is a bad parameter.
  run = Lupor({"C:", "\"\xE2\x82\xAC\""}, options);
  EXPECT_EQ(run.ExitCode, 255) << run.Output;
}

TEST_F(HostRun, BreakEndsTheRunWith255) {
  // The usage screen waits for a line of standard input: a break there.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    setenv("LUPOR_DRIVES", ("C=" + tree.Root()).c_str(), 1);
    setenv("LUPOR_OUTPUT", "dos", 1);  // a screen, whose usage pauses
    execl(hosttest::GermanExecutable().c_str(), "lupor", (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::string output;
  char buffer[4096];
  while (output.find(hosttest::UsagePauseLine()) == std::string::npos) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, size_t(n));
  }
  EXPECT_NE(output.find(hosttest::UsagePauseLine()), std::string::npos);
  kill(child, SIGINT);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(in[1]);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

// A listing that cannot be written whole (a full disk, a file size limit)
// ends with a message on standard error and exit code 255; a run that
// changes what it finds still does all of it.
TEST_F(HostRun, OutputThatCannotBeWrittenEndsWith255AndAMessage) {
  if (access(hosttest::EnglishExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor-en was not built";
  tree.Dir("many");
  for (int i = 0; i < 300; ++i) tree.File("many/file" + std::to_string(i) + ".txt");
  TempTree outside;
  const std::string german = "lupor: Schreibfehler: die Ausgabe ist unvollst\xC3\xA4ndig.\n";
  const std::string english = "lupor-en: Write error: the output is incomplete.\n";
  struct Case {
    const char* Name;
    bool English;
    std::vector<std::string> Words;
    std::string OutputFile;
    long long FileSizeLimit;
  };
  const Case cases[] = {
      {"listing into /dev/full", false, {"C:"}, "/dev/full", -1},
      {"English listing into /dev/full", true, {"C:"}, "/dev/full", -1},
      {"usage screen into /dev/full", false, {}, "/dev/full", -1},
      {"listing into a file under a size limit", false, {"C:"}, outside.Path("list.txt"), 8192},
      {"batch file written, listing not", false, {"C:\\MANY\\", "=X.BAT:'DEL''"}, "/dev/full", -1},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.Output = "";  // plain text, as a redirection gets it
    options.Drives = "C=" + tree.Root();
    options.OutputFile = c.OutputFile;
    options.FileSizeLimit = c.FileSizeLimit;
    options.Environment.push_back("TZ=UTC");
    options.WorkingDirectory = tree.Root();
    hosttest::Run run = hosttest::RunProgram(
        c.English ? hosttest::EnglishExecutable() : hosttest::GermanExecutable(), c.Words, options);
    EXPECT_EQ(run.ExitCode, 255) << c.Name;
    EXPECT_EQ(run.Error, c.English ? english : german) << c.Name;
  }
  // What reached the limited file is the start of the listing.
  std::string listed = hosttest::ReadBytes(outside.Path("list.txt"));
  EXPECT_EQ(listed.size(), 8192u);
  EXPECT_EQ(listed.compare(0, 19, "\nLupor Version 4.1\n"), 0) << listed.substr(0, 40);
  // The batch file holds a line for every file found.
  std::string batch = hosttest::ReadBytes(tree.Path("X.BAT"));
  EXPECT_NE(batch.find("FILE299.TXT"), std::string::npos) << batch.substr(0, 200);
}

// A setting that is malformed is reported under the edition's own name, in
// its language, with the control characters of the value shown as "_".
TEST_F(HostRun, SettingsMessagesNameTheEditionInItsLanguage) {
  if (access(hosttest::EnglishExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor-en was not built";
  struct Case {
    bool English;
    std::string Setting;
    std::string Error;  // the whole message, or its start when it ends in "..."
  };
  const Case cases[] = {
      {false, "LUPOR_OUTPUT=\x1b[2Jx\x07",
       "lupor: LUPOR_OUTPUT ist fehlerhaft: \"_[2Jx_\" ist weder \"dos\" noch \"text\"\n"},
      {true, "LUPOR_OUTPUT=\x1b[2Jx\x07",
       "lupor-en: LUPOR_OUTPUT is malformed: \"_[2Jx_\" is neither \"dos\" nor \"text\"\n"},
      {false, "LUPOR_THREADS=0", "lupor: LUPOR_THREADS muss eine Zahl von 1 bis 64 sein\n"},
      {true, "LUPOR_THREADS=65", "lupor-en: LUPOR_THREADS must be a number from 1 to 64\n"},
      {false, "LUPOR_DRIVES=C", "lupor: LUPOR_DRIVES ist fehlerhaft: \"C\" hat nicht die Form BUCHSTABE=/PFAD\n"},
      {true, "LUPOR_DRIVES=C", "lupor-en: LUPOR_DRIVES is malformed: \"C\" is not of the form LETTER=/PATH\n"},
      {false, "LUPOR_DRIVES=C=/;c=/", "lupor: LUPOR_DRIVES ist fehlerhaft: Laufwerk C: ist zweimal angegeben\n"},
      {true, "LUPOR_DRIVES=C=/;c=/", "lupor-en: LUPOR_DRIVES is malformed: drive C: is given twice\n"},
      {false, "LUPOR_DRIVES=C=/nowhere/at/all",
       "lupor: LUPOR_DRIVES ist fehlerhaft: \"C=/nowhere/at/all\": das Stammverzeichnis von Laufwerk C: fehlt\n"},
      {true, "LUPOR_DRIVES=C=/nowhere/at/all",
       "lupor-en: LUPOR_DRIVES is malformed: \"C=/nowhere/at/all\": the root of drive C: is missing\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.Drives = "C=" + tree.Root();
    options.Output = "";
    if (c.Setting.compare(0, 13, "LUPOR_DRIVES=") == 0)
      options.Drives = c.Setting.substr(13);
    else
      options.Environment.push_back(c.Setting);
    hosttest::Run run = hosttest::RunProgram(
        c.English ? hosttest::EnglishExecutable() : hosttest::GermanExecutable(), {"C:"}, options);
    EXPECT_EQ(run.ExitCode, 255) << c.Setting;
    std::string want = c.Error;
    bool start = want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0;
    if (start) want.erase(want.size() - 3);
    EXPECT_EQ(start ? run.Error.substr(0, want.size()) : run.Error, want) << c.Setting;
    EXPECT_EQ(run.Output, "") << c.Setting;
  }
}

// Ctrl-C while plain text waits for a full pipe: what the pipe got ends
// with a line end, never in a cut row.
TEST_F(HostRun, BreakIntoAFullPipeLeavesWholeLines) {
  for (int i = 0; i < 2000; ++i) tree.File("file" + std::to_string(i) + (i % 3 ? ".txt" : ".longer"));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_GE(fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("LUPOR_DRIVES", ("C=" + tree.Root()).c_str(), 1);
    unsetenv("LUPOR_OUTPUT");
    execl(hosttest::GermanExecutable().c_str(), "lupor", "C:", "/N", (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  // Waits until the pipe holds something and the program sleeps waiting
  // for room in it.
  bool blocked = hosttest::WaitUntilIn(
      child,
      [&] {
        int queued = 0;
        ioctl(out[0], FIONREAD, &queued);
        if (queued == 0) return false;
        for (pid_t thread : hosttest::Threads(child))
          for (unsigned long fd : hosttest::WaitedOn(child, hosttest::SleepingIn(child, thread)))
            if (fd == 1) return true;
        return false;
      },
      20);
  EXPECT_TRUE(blocked) << "the program never waited for room in the pipe";
  kill(child, SIGINT);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  close(out[0]);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n') << output.substr(output.size() > 200 ? output.size() - 200 : 0);
}

TEST_F(HostRun, WithoutATerminalThePagerPromptsAndGoesOn) {
  for (int i = 0; i < 60; ++i) tree.File("p" + std::to_string(i) + ".txt");
  RunOptions options;  // a new session: no controlling terminal
  options.TimeoutSeconds = 20;
  hosttest::Run run = Lupor({"C:", "/PAUSE"}, options);
  EXPECT_EQ(run.ExitCode, 60) << run.Output;
  size_t prompts = 0;
  for (size_t at = run.Output.find("Weiter mit beliebiger Taste..."); at != std::string::npos;
       at = run.Output.find("Weiter mit beliebiger Taste...", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, 2u);
}

TEST_F(HostRun, TheEnglishEditionToo) {
  if (access(hosttest::EnglishExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor-en was not built";
  tree.File("a.txt");
  RunOptions options;
  options.Drives = "C=" + tree.Root();
  options.WorkingDirectory = tree.Root();
  hosttest::Run run = hosttest::RunProgram(hosttest::EnglishExecutable(), {"C:"}, options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(ListedPaths(run.Output), (std::set<std::string>{"C:\\A.TXT"}));
}

}  // namespace
