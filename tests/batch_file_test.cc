// The batch file: the line written for every reported entry, the two ways of
// opening it, and the rule that a rejected command line touches no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using testing_support::Ops;
using testing_support::Visible;

namespace {

const std::string kCannotOpen = "Batchdatei konnte nicht ge\x94" "ffnet werden.\r\n";
const std::string kBadParameter = "Falscher Parameter!\r\n";
// The program path of the fake, C:\LUPOR.EXE, is 12 characters: the first
// word stands in column 14 of the echo line.
constexpr size_t kFirstWordColumn = 14;

// Drive D holds what is searched: a file, a directory and a file in it.
// The batch file goes to drive C, which stays current when the batch
// parameter comes before the drive letter.
FakeMachine WithDriveD() {
  FakeMachine m;
  Node& d = m.AddDrive('D');
  d.File("A.TXT", "hello");
  d.Dir("SUB").File("B.TXT", "x");
  return m;
}

std::string Content(FakeMachine& m, const std::string& path) {
  Node* node = m.At(path);
  return node ? node->Content : "<missing>";
}

// The report for a rejected word: message, marker line, echo line.
std::string Rejection(size_t column, const std::string& echoedWords) {
  return kBadParameter + std::string(column - 1, '-') + "\xBF\r\n" + "C:\\LUPOR.EXE " + echoedWords;
}

// Operations that would have touched a batch file on the machine: creates
// and opens for writing (an open for reading only checks that it opens).
std::vector<std::string> FileOpens(const FakeMachine& m) {
  std::vector<std::string> ops = Ops(m, "create");
  for (const auto& op : Ops(m, "open"))
    if (op.compare(op.size() - 2, 2, " 0") != 0) ops.push_back(op);
  return ops;
}

TEST(BatchLine, TextsPathAndNameByteForByte) {
  struct Case {
    std::string Tail;
    std::string Lines;
  } cases[] = {
      // The before-text spans two words, joined again with one blank; the
      // second word is text, not the option /S.
      {"=X.BAT:'XCOPY /S'A:' D:",
       "XCOPY /S D:\\A.TXT A:\r\nXCOPY /S D:\\SUB A:\r\nXCOPY /S D:\\SUB\\B.TXT A:\r\n"},
      // An empty after-text still gets its blank.
      {"=X.BAT:'DEL'' D:", "DEL D:\\A.TXT \r\nDEL D:\\SUB \r\nDEL D:\\SUB\\B.TXT \r\n"},
      {"=X.BAT:''' D:", " D:\\A.TXT \r\n D:\\SUB \r\n D:\\SUB\\B.TXT \r\n"},
      // A text that ends a word keeps the blank of the join.
      {"=X.BAT:'COPY 'A:' D:", "COPY  D:\\A.TXT A:\r\nCOPY  D:\\SUB A:\r\nCOPY  D:\\SUB\\B.TXT A:\r\n"},
      {"=X.BAT:'V' N' D:", "V D:\\A.TXT  N\r\nV D:\\SUB  N\r\nV D:\\SUB\\B.TXT  N\r\n"},
      // What follows the closing apostrophe in its word is ignored.
      {"=X.BAT:'V'N'junk D:", "V D:\\A.TXT N\r\nV D:\\SUB N\r\nV D:\\SUB\\B.TXT N\r\n"},
      // Lines are written with no listing columns too.
      {"=X.BAT:'V'N' D: /", "V D:\\A.TXT N\r\nV D:\\SUB N\r\nV D:\\SUB\\B.TXT N\r\n"},
      // Only reported entries get a line.
      {"=X.BAT:'V'N' D: B.*", "V D:\\SUB\\B.TXT N\r\n"},
  };
  for (const Case& c : cases) {
    FakeMachine m = WithDriveD();
    auto r = RunLupor(m, c.Tail);
    EXPECT_NE(r.ExitCode, 255) << c.Tail << "\n" << Visible(r.Output);
    EXPECT_EQ(Content(m, "C:\\X.BAT"), c.Lines) << c.Tail;
  }
}

TEST(BatchLine, LongTextsAreKeptWhole) {
  // Forty characters in one word: the command must not come out cut.
  std::string before(40, 'C');
  std::string after = "/A /B /C /D /E /F /G /H /I /J";  // ten words
  FakeMachine m = WithDriveD();
  auto r = RunLupor(m, "=X.BAT:'" + before + "'" + after + "' D: A.TXT");
  EXPECT_EQ(r.ExitCode, 1) << Visible(r.Output);
  EXPECT_EQ(Content(m, "C:\\X.BAT"), before + " D:\\A.TXT " + after + "\r\n");
}

TEST(BatchLine, TextTooLongToHoldIsRejectedAndTouchesNothing) {
  std::string chunk(100, 'X');
  FakeMachine m = WithDriveD();
  m.DriveOf('C').Root.File("X.BAT", "KEEP");
  auto r = RunLupor(m, "=X.BAT:'" + chunk + " " + chunk + " " + chunk + "'N' D:");
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_NE(r.Output.find(kBadParameter), std::string::npos) << Visible(r.Output);
  EXPECT_EQ(Content(m, "C:\\X.BAT"), "KEEP");
  EXPECT_TRUE(FileOpens(m).empty());
}

TEST(BatchLine, ManyLinesArriveWholeAndInOrder) {
  // Far more than one buffer's worth.
  FakeMachine m;
  Node& d = m.AddDrive('D');
  std::string expected;
  for (int i = 0; i < 120; ++i) {
    std::string name = "FILE" + std::to_string(1000 + i) + ".TXT";
    d.File(name, "x");
    expected += "COPY D:\\" + name + " A:\r\n";
  }
  auto r = RunLupor(m, "=X.BAT:'COPY'A:' D: /");
  EXPECT_EQ(r.ExitCode, 120);
  EXPECT_EQ(Content(m, "C:\\X.BAT"), expected);
}

// A write error ends the batch file at its last whole line: a cut line is a
// different command. No later line is written, the report says so after the
// count, and the exit code is 255 whatever was found.
TEST(BatchLine, WriteErrorCutsBackToTheLastWholeLineAndIsReported) {
  struct Case {
    const char* What;
    int64_t Room;     // -1: the second write fails outright
    size_t Kept;      // whole lines the file keeps
    std::string Old;  // what an extended file held
  } cases[] = {
      {"disk full in the middle of a line", 20 * 25 + 30, 21, ""},
      {"disk full at a line end", 40 * 25, 40, ""},
      {"disk full on the first write", 10, 0, ""},
      {"write refused", -1, 0, ""},
      {"extended file keeps what it held", 7, 0, "OLD\r\nNO END"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    Node& d = m.AddDrive('D');
    for (int i = 0; i < 120; ++i) d.File("FILE" + std::to_string(1000 + i) + ".TXT", "x");
    if (!c.Old.empty()) m.DriveOf('C').Root.File("X.BAT", c.Old);
    if (c.Room >= 0)
      m.WriteRoom = c.Room;
    else
      m.FailOnce("write", "X.BAT");
    auto r = RunLupor(m, std::string(c.Old.empty() ? "=" : "==") + "X.BAT:'COPY'A:' D: /");
    EXPECT_EQ(r.ExitCode, 255) << c.What;
    // Lines of 25 bytes, 20 to a buffer.
    std::string expected = c.Old;
    for (size_t i = 0; i < c.Kept; ++i) expected += "COPY D:\\FILE" + std::to_string(1000 + i) + ".TXT A:\r\n";
    EXPECT_EQ(Content(m, "C:\\X.BAT"), expected) << c.What;
    std::string report = "\r120 Dateien gefunden.\r\nSchreibfehler: die Batchdatei ist unvollst\x84" "ndig.\r\n";
    ASSERT_GE(r.Output.size(), report.size()) << c.What;
    EXPECT_EQ(r.Output.substr(r.Output.size() - report.size()), report)
        << c.What << Visible(r.Output);
  }
}

TEST(BatchLine, EmptyNameWritesAmongTheListingLines) {
  FakeMachine m = WithDriveD();
  auto r = RunLupor(m, "=:'V'N' D:");
  EXPECT_EQ(r.ExitCode, 3) << Visible(r.Output);
  // Each batch line stands right before its entry's listing line, which
  // starts over at the first column.
  const char* pairs[] = {
      "V D:\\A.TXT N\r\n\r  D:\\A.TXT [A] 5 Byte - 5.3.1994 - 9:05:00\r\n",
      "V D:\\SUB N\r\n\r  D:\\SUB [D] 0 Byte - 5.3.1994 - 9:05:00\r\n",
      "V D:\\SUB\\B.TXT N\r\n\r  D:\\SUB\\B.TXT [A] 1 Byte - 5.3.1994 - 9:05:00\r\n",
  };
  size_t at = 0;
  for (const char* pair : pairs) {
    at = r.Output.find(pair, at);
    ASSERT_NE(at, std::string::npos) << Visible(pair) << "\nin\n" << Visible(r.Output);
  }
  size_t lines = 0;
  for (size_t i = r.Output.find("V D:\\"); i != std::string::npos; i = r.Output.find("V D:\\", i + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << "one batch line per entry";
  EXPECT_TRUE(FileOpens(m).empty()) << "no file is made for the empty name";
}

TEST(BatchLine, RelativeNameBelongsToTheDriveCurrentWhenItWasRead) {
  {
    FakeMachine m = WithDriveD();
    auto r = RunLupor(m, "=X.BAT:'V'N' D:");
    EXPECT_NE(m.At("C:\\X.BAT"), nullptr);
    EXPECT_EQ(m.At("D:\\X.BAT"), nullptr);
  }
  {
    FakeMachine m = WithDriveD();
    auto r = RunLupor(m, "D: =X.BAT:'V'N' A.TXT");
    EXPECT_EQ(m.At("C:\\X.BAT"), nullptr);
    ASSERT_NE(m.At("D:\\X.BAT"), nullptr);
    EXPECT_EQ(Content(m, "D:\\X.BAT"), "V D:\\A.TXT N\r\n");
  }
}

TEST(BatchCreate, EmptiesAnExistingFile) {
  FakeMachine m = WithDriveD();
  m.DriveOf('C').Root.File("X.BAT", "OLD LINE\r\n");
  auto r = RunLupor(m, "=X.BAT:'DEL'' D: A.TXT");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(Content(m, "C:\\X.BAT"), "DEL D:\\A.TXT \r\n");
}

TEST(BatchExtend, NewLinesGoWhereTheEndOfFileMarkStood) {
  std::string far(200, 'y');
  struct Case {
    std::string Old;
    std::string Kept;
  } cases[] = {
      {"OLD\r\n\x1A", "OLD\r\n"},
      {"OLD\r\n", "OLD\r\n"},
      {"", ""},
      {"A\r\n\x1A" "B\x1A" "C", "A\r\n"},  // the first mark of the tail
      {"\x1A", ""},
      // A mark more than 128 bytes before the end is text of the file.
      {"\x1A" + far, "\x1A" + far},
      {far + "\x1A" + far, far + "\x1A" + far},
      {std::string(72, 'z') + "\x1A" + std::string(127, 'w'), std::string(72, 'z')},
  };
  for (const Case& c : cases) {
    FakeMachine m = WithDriveD();
    m.DriveOf('C').Root.File("X.BAT", c.Old);
    auto r = RunLupor(m, "==X.BAT:'DEL'' D: A.TXT");
    EXPECT_EQ(r.ExitCode, 1) << Visible(c.Old) << Visible(r.Output);
    EXPECT_EQ(Content(m, "C:\\X.BAT"), c.Kept + "DEL D:\\A.TXT \r\n") << Visible(c.Old);
  }
}

// Each batch word is checked as it is read: the run ends at the first
// whose file cannot be opened, whatever follows it, and nothing is created,
// emptied or extended.
TEST(BatchOpen, FileThatCannotBeOpenedStopsTheRunAtItsWord) {
  struct Case {
    std::string Tail;
    size_t Column;  // of the batch parameter's first word
    std::string Echo;
    void (*Prepare)(FakeMachine&);
  } cases[] = {
      {"==X.BAT:'V'N'", kFirstWordColumn, "==X.BAT:'V'N' ", [](FakeMachine&) {}},  // missing
      {"D: ==X.BAT:'V'N' A.TXT", kFirstWordColumn + 3, "D: ==X.BAT:'V'N' ", [](FakeMachine&) {}},
      // A later batch word that could be opened does not save the first.
      {"==X.BAT:'a'b' =OK.BAT:'c'd'", kFirstWordColumn, "==X.BAT:'a'b' ", [](FakeMachine&) {}},
      {"A.TXT =X.BAT:'V' N' D:", kFirstWordColumn + 6, "A.TXT =X.BAT:'V' ",
       [](FakeMachine& m) { m.DriveOf('C').Root.File("X.BAT", "KEEP", 0x21); }},
      {"==X.BAT:'V'N'", kFirstWordColumn, "==X.BAT:'V'N' ",
       [](FakeMachine& m) { m.DriveOf('C').Root.File("X.BAT", "KEEP", 0x21); }},
      {"=X.BAT:'V'N' D:", kFirstWordColumn, "=X.BAT:'V'N' D: ",
       [](FakeMachine& m) { m.FailAlways("create", "X.BAT"); }},  // found out only when it is made
      {"=SUB:'V'N' D:", kFirstWordColumn, "=SUB:'V'N' ", [](FakeMachine& m) { m.DriveOf('C').Root.Dir("SUB"); }},
      {"==SUB:'V'N' D:", kFirstWordColumn, "==SUB:'V'N' ", [](FakeMachine& m) { m.DriveOf('C').Root.Dir("SUB"); }},
      {"=NODIR\\X.BAT:'V'N' D:", kFirstWordColumn, "=NODIR\\X.BAT:'V'N' ", [](FakeMachine&) {}},
      {"=A.TXT\\X.BAT:'V'N' D:", kFirstWordColumn, "=A.TXT\\X.BAT:'V'N' ",
       [](FakeMachine& m) { m.DriveOf('C').Root.File("A.TXT"); }},
      {"=X.BAT:'V'N' ==Y.BAT:'V'N' D:", kFirstWordColumn + 13, "=X.BAT:'V'N' ==Y.BAT:'V'N' ",
       [](FakeMachine&) {}},
  };
  for (const Case& c : cases) {
    FakeMachine m = WithDriveD();
    c.Prepare(m);
    std::string before = Content(m, "C:\\X.BAT");
    auto r = RunLupor(m, c.Tail);
    EXPECT_EQ(r.ExitCode, 255) << c.Tail;
    std::string expected = "\r\nLupor Version 4.1\r\n" + kCannotOpen + Rejection(c.Column, c.Echo);
    EXPECT_EQ(r.Output, expected) << c.Tail << "\n" << Visible(r.Output);
    EXPECT_TRUE(Ops(m, "findfirst D:").empty()) << c.Tail;
    EXPECT_EQ(Content(m, "C:\\X.BAT"), before) << c.Tail;
    EXPECT_EQ(Content(m, "C:\\OK.BAT"), "<missing>") << c.Tail;
  }
}

// "==" right after a "=" of the same name extends the file that word
// empties or creates: only the last word's file is touched, and it ends
// with the lines alone.
TEST(BatchOpen, CreateThenExtendTheSameNameIsACreate) {
  for (bool exists : {false, true}) {
    FakeMachine m = WithDriveD();
    if (exists) m.DriveOf('C').Root.File("X.BAT", "OLD\r\n");
    auto r = RunLupor(m, "=X.BAT:'A'B' ==x.bat:'DEL'' D: A.TXT");
    EXPECT_EQ(r.ExitCode, 1) << exists << Visible(r.Output);
    EXPECT_EQ(Content(m, "C:\\X.BAT"), "DEL D:\\A.TXT \r\n") << exists;
    EXPECT_EQ(FileOpens(m), std::vector<std::string>{"create X.BAT"}) << exists;
  }
}

TEST(BatchParameter, RejectedCommandLineLeavesTheFileUntouched) {
  struct Case {
    std::string Tail;
    size_t Column;  // of the rejected parameter's first word
    std::string Echo;
  } cases[] = {
      {"=L.BAT", kFirstWordColumn, "=L.BAT "},                    // no colon
      {"==L.BAT'DEL''", kFirstWordColumn, "==L.BAT'DEL'' "},      // no colon
      {"=L.BAT:DEL''", kFirstWordColumn, "=L.BAT:DEL'' "},        // no apostrophe
      {"=L.BAT:", kFirstWordColumn, "=L.BAT: "},                  // nothing after the colon
      {"=L.BAT:'DEL", kFirstWordColumn, "=L.BAT:'DEL "},          // no closing apostrophe
      {"=L.BAT:'DEL'", kFirstWordColumn, "=L.BAT:'DEL' "},        // no after-text end
      {"==L.BAT:'DEL'", kFirstWordColumn, "==L.BAT:'DEL' "},
      {"A.TXT =L.BAT:'DEL /Q", kFirstWordColumn + 6, "A.TXT =L.BAT:'DEL /Q "},
      // A name with a drive letter ends at that colon; X is no apostrophe.
      {"=A:X.BAT:'V'N'", kFirstWordColumn, "=A:X.BAT:'V'N' "},
      // A later word is rejected after the batch parameter was accepted.
      {"=L.BAT:'DEL'' /NOSUCH", kFirstWordColumn + 14, "=L.BAT:'DEL'' /NOSUCH "},
      {"==L.BAT:'DEL'' -X", kFirstWordColumn + 15, "==L.BAT:'DEL'' -X "},
      {"=L.BAT:'V'N' =L.BAT:'DEL", kFirstWordColumn + 13, "=L.BAT:'V'N' =L.BAT:'DEL "},
  };
  for (const Case& c : cases) {
    FakeMachine m = WithDriveD();
    m.DriveOf('C').Root.File("L.BAT", "KEEP\r\n\x1A");
    auto r = RunLupor(m, c.Tail);
    EXPECT_EQ(r.ExitCode, 255) << c.Tail;
    EXPECT_EQ(r.Output, "\r\nLupor Version 4.1\r\n" + Rejection(c.Column, c.Echo))
        << c.Tail << "\n" << Visible(r.Output);
    EXPECT_EQ(Content(m, "C:\\L.BAT"), "KEEP\r\n\x1A") << c.Tail;
    EXPECT_EQ(m.At("C:\\A"), nullptr) << c.Tail;
    EXPECT_TRUE(FileOpens(m).empty()) << c.Tail << ": " << FileOpens(m)[0];
  }
}

TEST(BatchParameter, BadDriveLetterAfterItTouchesNothing) {
  FakeMachine m = WithDriveD();
  m.DriveOf('C').Root.File("L.BAT", "KEEP");
  auto r = RunLupor(m, "=L.BAT:'DEL'' Q:");
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_EQ(r.Output.find("Falscher Laufwerksbuchstabe!"), 21u) << Visible(r.Output);
  EXPECT_EQ(Content(m, "C:\\L.BAT"), "KEEP");
  EXPECT_TRUE(FileOpens(m).empty());
}

TEST(BatchParameter, OnlyTheLastOfTwoIsOpened) {
  FakeMachine m = WithDriveD();
  m.DriveOf('C').Root.File("FIRST.BAT", "KEEP");
  auto r = RunLupor(m, "=FIRST.BAT:'A'B' =SECOND.BAT:'DEL'' D: A.TXT");
  EXPECT_EQ(r.ExitCode, 1) << Visible(r.Output);
  EXPECT_EQ(Content(m, "C:\\FIRST.BAT"), "KEEP");
  EXPECT_EQ(Content(m, "C:\\SECOND.BAT"), "DEL D:\\A.TXT \r\n");
  EXPECT_EQ(FileOpens(m), std::vector<std::string>{"create SECOND.BAT"});
}

TEST(BatchClose, EscAtThePagerKeepsEveryLineWrittenBefore) {
  FakeMachine m;
  Node& d = m.AddDrive('D');
  for (int i = 0; i < 40; ++i) d.File("F" + std::to_string(10 + i) + ".TXT", "x");
  m.Keys.push_back(0x011B);  // Esc
  auto r = RunLupor(m, "=X.BAT:'COPY'A:' D: /P");
  ASSERT_EQ(r.ExitCode, 254) << Visible(r.Output);
  // Every entry listed before the abort has its line, and no more.
  std::string expected;
  size_t listed = 0;
  for (int i = 0; i < 40; ++i) {
    std::string name = "D:\\F" + std::to_string(10 + i) + ".TXT";
    if (r.Output.find("\r  " + name + " ") == std::string::npos) continue;
    expected += "COPY " + name + " A:\r\n";
    ++listed;
  }
  EXPECT_GT(listed, 15u);
  EXPECT_LT(listed, 40u);
  EXPECT_EQ(Content(m, "C:\\X.BAT"), expected);
  auto closes = Ops(m, "close X.BAT");
  EXPECT_EQ(closes.size(), 1u);
}

}  // namespace
