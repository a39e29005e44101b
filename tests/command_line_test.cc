// The command line as a whole: words, options, drives, masks, criteria
// working together, and the report of a rejected word.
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
using testing_support::Ops;
using testing_support::Visible;
using Names = std::vector<std::string>;

namespace {

// Runs the whole program on a fake machine with a given command tail and checks its output, its
// exit code and the operations it logged. Each test sets up drives and files, hands the tail to
// RunLupor and compares the listing or the rejection text. One machine can serve several runs in a
// row. The first tests cover rejected words, the next ones how masks, drives and directories
// combine, and the last ones the date, time, attribute and size criteria.
const std::string kBanner = "\r\nLupor Version 4.1\r\n";

// What a rejected word prints: message, marker line, echo line.
std::string Rejection(const std::string& message, size_t markerColumn, const std::string& echo) {
  // Columns count from 1, so column 14 means 13 dashes and then the corner, which is 0xBF in the
  // DOS code page. A column of 0 would wrap around.
  return kBanner + message + "\r\n" + std::string(markerColumn - 1, '-') + "\xBF" + "\r\n" + echo;
}

TEST(BadParameter, EveryRejectedWordStopsBeforeAnythingIsSearched) {
  struct Case {
    std::string Tail;
    std::string Echo;  // the words shown after the program path
    // The program path and its blank take 13 columns, so the first word starts at 14. A bad drive
    // is marked at its letter: in CQ: that is 15. For the quoted words it is 14 + 5 = 19, because
    // the blank ends a word even inside quotes and the second half is the one rejected.
    size_t Marker;     // column of the corner
    bool BadDrive;
  } cases[] = {
      {"/XYZ", "/XYZ ", 14, false},
      {"*.TXT /BELEGTXX", "*.TXT /BELEGTXX ", 20, false},
      {"/DISK", "/DISK ", 14, false},
      {"/DISK999", "/DISK999 ", 14, false},
      {"$4a", "$4a ", 14, false},
      {"$41G1", "$41G1 ", 14, false},
      {"-GK", "-GK ", 14, false},
      {"-GX100", "-GX100 ", 14, false},
      {"-29.2.94", "-29.2.94 ", 14, false},
      {"-1.1.200", "-1.1.200 ", 14, false},
      {"-1.1.XY", "-1.1.XY ", 14, false},
      {"-VSTUNDE", "-VSTUNDE ", 14, false},
      {"+STUNDE", "+STUNDE ", 14, false},
      {"A.B.C", "A.B.C ", 14, false},
      {"A;B", "A;B ", 14, false},
      {"A[B.TXT", "A[B.TXT ", 14, false},
      {"/\\", "/\\ ", 14, false},
      {"\"two words\"", "\"two words\" ", 19, false},
      {"Q:", "Q: ", 14, true},
      {"CQ:", "CQ: ", 15, true},
      {"/P CDQ:", "/P CDQ: ", 19, true},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.AddDrive('D');
    m.DriveOf('C').Root.File("A.TXT", "x");
    auto r = RunLupor(m, c.Tail);
    std::string message = c.BadDrive ? "Falscher Laufwerksbuchstabe!" : "Falscher Parameter!";
    EXPECT_EQ(Visible(r.Output), Visible(Rejection(message, c.Marker, "C:\\LUPOR.EXE " + c.Echo))) << c.Tail;
    EXPECT_EQ(r.ExitCode, 255) << c.Tail;
    // Some tails begin with a good mask, so this shows that all words are read before the search
    // starts.
    EXPECT_TRUE(Ops(m, "findfirst").empty()) << c.Tail;
  }
}

TEST(BadParameter, MarkerFollowsTheProgramPath) {
  FakeMachine m;
  m.ProgramPath = "C:\\TOOLS\\LUPOR.EXE";
  auto r = RunLupor(m, "/NOPE");
  EXPECT_EQ(Visible(r.Output),
            Visible(Rejection("Falscher Parameter!", 20, "C:\\TOOLS\\LUPOR.EXE /NOPE ")));
}

TEST(BadParameter, AWordTooLongToHoldIsRejectedAndEchoedWhole) {
  FakeMachine m;
  std::string word = "\"" + std::string(300, 'A');
  // The marker stands at 14 + 4 = 18, after the mask and its blank, and the echo must give back
  // all 301 characters of the word.
  auto r = RunLupor(m, "*.* " + word);
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_EQ(Visible(r.Output), Visible(Rejection("Falscher Parameter!", 18, "C:\\LUPOR.EXE *.* " + word + " ")));
}

TEST(CommandLine, LowerCaseOptionsAndWords) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x");
  EXPECT_EQ(RunLupor(m, "/p /n a.txt").ExitCode, 1);
  EXPECT_EQ(RunLupor(m, "/belegtfd").ExitCode, 1);
  // Exit code 0 means a search without a hit; a word that was not understood would give 255.
  EXPECT_EQ(RunLupor(m, "-nheute").ExitCode, 0);
}

TEST(CommandLine, FiveMasksAndTheSixthIsDropped) {
  FakeMachine m;
  for (const char* name : {"A.1", "B.1", "C.1", "D.1", "E.1", "F.1"}) m.DriveOf('C').Root.File(name, "x");
  // F.1 exists on the disk, so its absence from the listing shows that the sixth mask was dropped
  // without the command line being rejected.
  auto r = RunLupor(m, "A.1 B.1 C.1 D.1 E.1 F.1 /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\A.1", "C:\\B.1", "C:\\C.1", "C:\\D.1", "C:\\E.1"}));
}

TEST(CommandLine, EverythingAfterTheColonOfADriveWordIsIgnored) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.DOC", "x");
  auto r = RunLupor(m, "C:*.TXT /N");
  EXPECT_EQ(ListingLines(r.Output), Names{"C:\\A.DOC"}) << "the default mask";
}

// C:\TOOLS\T.EXE and D:\TOOLS\U.EXE, D:\ROOT.TXT, C: current in TOOLS.
FakeMachine TwoDrivesWithTools() {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("TOOLS").File("T.EXE", "x");
  m.DriveOf('C').CurrentDirectory = "TOOLS";
  Node& d = m.AddDrive('D');
  d.File("ROOT.TXT", "x");
  d.Dir("TOOLS").File("U.EXE", "x");
  return m;
}

TEST(CommandLine, CurrentDirectoryThenAnotherDrive) {
  FakeMachine m = TwoDrivesWithTools();
  // The directory the dot took from C: is searched on D: as well, though D: was never set to it.
  // That is why D:\ROOT.TXT is not listed.
  auto r = RunLupor(m, ". D: /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\TOOLS\\T.EXE", "D:\\TOOLS\\U.EXE"}));
}

TEST(CommandLine, DriveThenCurrentDirectoryOfThatDrive) {
  FakeMachine m = TwoDrivesWithTools();
  // With the drive word first, the dot takes the current directory of D:, so that one has to be
  // set here.
  m.DriveOf('D').CurrentDirectory = "TOOLS";
  auto r = RunLupor(m, "D: . /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"D:\\TOOLS\\U.EXE"}));
  // Drives count from 0 for A:, so 2 is C:.
  EXPECT_EQ(m.CurrentDrive, 2) << "the start drive is current again";
}

TEST(CommandLine, ThisDirectoryOptionIsLikeTheDot) {
  FakeMachine m = TwoDrivesWithTools();
  auto r = RunLupor(m, "/V /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\TOOLS\\T.EXE"}));
}

TEST(CommandLine, LongTextPatternIsUsedWhole) {
  std::string text(40, 'Q');
  text.replace(35, 5, "WHOLE");
  FakeMachine m;
  // This file holds just the first 32 characters of the pattern, all of them Q. A pattern cut to
  // that length would list it too.
  m.DriveOf('C').Root.File("CUT.TXT", "xx" + text.substr(0, 32) + "xx");
  m.DriveOf('C').Root.File("ALL.TXT", "xx" + text + "xx");
  auto r = RunLupor(m, "\"" + text + "\" /N");
  EXPECT_EQ(ListingLines(r.Output), Names{"C:\\ALL.TXT"}) << Visible(r.Output);
}

// Files of C:\ with the given stamps, named by number.
FakeMachine WithStamps(const std::vector<uint32_t>& stamps) {
  FakeMachine m;
  for (size_t i = 0; i < stamps.size(); ++i)
    m.DriveOf('C').Root.File("F" + std::to_string(i), "x", 0x20, stamps[i]);
  return m;
}

TEST(Criteria, DateBoundsMakeARange) {
  FakeMachine m = WithStamps({Stamp(1994, 1, 1), Stamp(1994, 1, 2), Stamp(1994, 1, 31), Stamp(1994, 2, 1)});
  // Both bounds are exclusive: 1 January and 1 February drop out, 2 and 31 January stay.
  auto r = RunLupor(m, "* -N1.1.94 -V1.2.94 /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\F1", "C:\\F2"}));
  r = RunLupor(m, "* -1.1.94 /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\F0"}));
}

TEST(Criteria, TimeCriteriaLookAtTheTimeOfDayAlone) {
  FakeMachine m = WithStamps({Stamp(1980, 1, 1, 13, 0, 0), Stamp(2000, 6, 6, 12, 0, 0), Stamp(1994, 1, 1, 11, 0, 0)});
  EXPECT_EQ(ListingLines(RunLupor(m, "* -N12:00:00 /N").Output), Names{"C:\\F0"});
  EXPECT_EQ(ListingLines(RunLupor(m, "* -12:00:00 /N").Output), Names{"C:\\F1"});
  // F1 is late enough by date but sits at noon exactly, and F0 is past noon but from 1980.
  // Comparing date and time as one value would wrongly list F1.
  EXPECT_EQ(ListingLines(RunLupor(m, "* -N1.1.94 -N12:00:00 /N").Output), Names{}) << "each bound on its own fields";
}

TEST(Criteria, HourWordMeansTodaySinceTheHourBegan) {
  FakeMachine m = WithStamps({Stamp(1994, 3, 5, 14, 6, 0), Stamp(1994, 3, 5, 14, 0, 0), Stamp(1994, 3, 4, 15, 0, 0)});
  m.SetClock(1994, 3, 5, 6, 14, 20, 0);
  // The hour word sets a date and a time together. F1, at 14:00:00 sharp, fails the exclusive
  // bound, and F2 has a later time of day but yesterday's date.
  EXPECT_EQ(ListingLines(RunLupor(m, "* -STUNDE /N").Output), Names{"C:\\F0"});
  EXPECT_EQ(ListingLines(RunLupor(m, "* -NGESTERN /N").Output), (Names{"C:\\F0", "C:\\F1"}));
}

TEST(Criteria, AttributeMasksTakeEveryBit) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Label("LABEL");
  root.Dir("DIR");
  root.File("RO.TXT", "x", 0x21);
  root.File("RH.TXT", "x", 0x23);
  root.File("PLAIN.TXT", "x", 0x00);
  struct Case {
    // A small letter asks for the bit to be set, a capital for it to be clear, so -rR can match
    // nothing. Separate words add up: -r -h lists the same as -rh.
    const char* Tail;
    Names Listed;
  } cases[] = {
      {"-d /N", {"C:\\DIR"}},
      {"-v /N", {"C:\\LABEL"}},
      {"-DV /N", {"C:\\RO.TXT", "C:\\RH.TXT", "C:\\PLAIN.TXT"}},
      {"-rh /N", {"C:\\RH.TXT"}},
      {"-rH /N", {"C:\\RO.TXT"}},
      {"-rR /N", {}},
      {"-A /N", {"C:\\LABEL", "C:\\DIR", "C:\\PLAIN.TXT"}},
      {"-r -h /N", {"C:\\RH.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListingLines(RunLupor(m, c.Tail).Output), c.Listed) << c.Tail;
}

TEST(Criteria, SizeBoundsAreExclusiveAndSixtyFourBits) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  for (int size : {99, 100, 101, 199, 200}) root.File("S" + std::to_string(size), std::string(size_t(size), 'x'));
  // The size is 3221225472, above the signed 32-bit limit of 2147483647. Cut to 32 bits it would
  // turn negative and pass the -GK$64 test, where $64 is hexadecimal for 100.
  root.File("HUGE").SizeOverride = int64_t(3) << 30;
  struct Case {
    const char* Tail;
    Names Listed;
  } cases[] = {
      {"* -GG100 -GK200 /N", {"C:\\S101", "C:\\S199"}},
      {"* -G=100 /N", {"C:\\S100"}},
      {"* -GK$64 /N", {"C:\\S99"}},
      {"* -GG2147483647 /N", {"C:\\HUGE"}},
      {"HUGE /G", {" 3221225472 Byte"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListingLines(RunLupor(m, c.Tail).Output), c.Listed) << c.Tail;
}

}  // namespace
