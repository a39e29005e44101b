// The words, letters and date forms of both editions on the command line:
// each edition's own form works, and the other edition's form is rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "shared/both_editions.h"
#include "test_support.h"

using both_editions::Both;
using both_editions::In;
using both_editions::kBadParameter;
using both_editions::Rejection;
using both_editions::Same;
using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using fake::Stamp;
using testing_support::ListingLines;
using testing_support::Ops;
using testing_support::Visible;
using Names = std::vector<std::string>;

namespace {

// Seven files in the root of C:, the clock at Saturday 5 March 1994 12:00.
FakeMachine SevenFiles() {
  FakeMachine m;
  Node& c = m.DriveOf('C').Root;
  // The letters follow the dates, so a date criterion cuts the alphabet at one place while a time
  // of day need not. Sizes 499, 500 and 501 lie below, on and above the limit of 500 used in the
  // cases, and F and G differ in the case of their text.
  c.File("A.TXT", std::string(600, 'x'), 0x20, Stamp(1993, 12, 31, 23, 0, 0));
  c.File("B.TXT", std::string(100, 'x'), 0x21, Stamp(1994, 1, 1, 8, 0, 0));
  c.File("C.TXT", std::string(500, 'x'), 0x20, Stamp(1994, 1, 2, 8, 0, 0));
  c.File("D.TXT", std::string(499, 'x'), 0x20, Stamp(1994, 2, 28, 8, 0, 0));
  c.File("E.TXT", std::string(501, 'x'), 0x20, Stamp(1994, 3, 4, 8, 0, 0));
  c.File("F.TXT", "Needle" + std::string(506, 'x'), 0x20, Stamp(1994, 3, 5, 9, 5, 0));
  c.File("G.TXT", "needle" + std::string(4, 'x'), 0x20, Stamp(1994, 3, 5, 12, 30, 0));
  c.Dir("SUB", 0x10, Stamp(1994, 3, 5, 12, 30, 0));
  return m;
}

Names Paths(const std::string& files) {
  Names names;
  for (char f : files) names.push_back(std::string("C:\\") + f + ".TXT");
  return names;
}

TEST(EditionWords, CriteriaInEachEditionsForm) {
  // Before and after leave out the named day: E of 4 March is not after yesterday. Month and year
  // are the calendar ones, not a span back from today: after the month takes E but not D of 28
  // February, and before the year takes A but not B of 1 January. Times ignore the date, so after
  // 12:00:00 finds A of 1993 too. Two criteria must both hold: below 500 and above 100 leaves D,
  // since B has exactly 100.
  struct Case {
    Both Word;
    std::string Found;  // the letters of the files found
  } cases[] = {
      {{"-V2.1.94", "-B1/2/94"}, "AB"},
      {{"-N31.12.1993", "-A12/31/1993"}, "BCDEFG"},
      {{"-2.1.94", "-1/2/94"}, "C"},
      {{"-N31.12.93 -V2.3.94", "-A12/31/93 -B3/2/94"}, "BCD"},
      {{"-HEUTE", "-TODAY"}, "FG"},
      {{"-NGESTERN", "-AYESTERDAY"}, "FG"},
      {{"-vgestern", "-byesterday"}, "ABCD"},
      {{"-VWOCHE", "-BWEEK"}, "ABC"},
      {{"-NMONAT", "-AMONTH"}, "EFG"},
      {{"-VJAHR", "-BYEAR"}, "A"},
      {{"-STUNDE", "-HOUR"}, "G"},
      {{"-V9:00:00", "-B9:00:00"}, "BCDE"},
      {{"-N12:00:00", "-A12:00:00"}, "AG"},
      {{"-gK500", "-gL500"}, "BDG"},
      {{"-GK500 -gG100", "-GL500 -gG100"}, "D"},
      {Same("-gG500"), "AEF"},
      {Same("-G=500"), "C"},
      {Same("\"Needle\""), "FG"},
      {{"/GK \"Needle\"", "/CAP \"Needle\""}, "F"},
  };
  for (const Case& c : cases) {
    FakeMachine m = SevenFiles();
    const std::string tail = In(c.Word) + " *.TXT /N";
    auto r = RunLupor(m, tail);
    // This checks the order too: the files are listed as they were added, which is the order of
    // their letters.
    EXPECT_EQ(ListingLines(r.Output), Paths(c.Found)) << tail << "\n" << Visible(r.Output);
    EXPECT_EQ(r.ExitCode, int(c.Found.size())) << tail;
  }
}

TEST(EditionWords, TheOtherEditionsFormIsRejected) {
  // Each row holds a word of the English edition for the German one and a
  // word of the German edition for the English one, and words that no
  // edition reads.
  const Both cases[] = {
      {"/SIZE", "/GROESSE"},
      {"/DUP", "/DOPPELT"},
      {"/THIS", "/V"},
      {"/CAP", "/GK"},
      {"/FIRSTSUB", "/ERSTSUB"},
      {"/USES", "/BELEGT"},
      {"/USESFD", "/BELEGTFD"},
      {"/BELEGTXX", "/USESXX"},
      {"-TODAY", "-HEUTE"},
      {"-NYESTERDAY", "-AGESTERN"},
      {"-HOUR", "-STUNDE"},
      {"+TODAY", "+HEUTE"},
      {"-B2.1.94", "-V1/2/94"},
      {"-A2.1.94", "-N1/2/94"},
      {"-1/2/94", "-1.2.94"},
      {"+1/2/94", "+2.1.94"},
      {"-1.13.94", "-13/1/94"},
      {"-31.4.94", "-4/31/94"},
      {"-gL500", "-gK500"},
      {"/ST", "/GZ"},
      {"/NADST", "/NADGZ"},
  };
  // Some rows have a foreign letter with the right separator, others a foreign separator, and two
  // have the right form but a date that does not exist: month 13 and 31 April. One unknown letter
  // spoils a whole word: /NADST fails in the German edition although N, A and D are columns there.
  for (const Both& c : cases) {
    FakeMachine m = SevenFiles();
    const std::string tail = "*.TXT " + In(c);
    auto r = RunLupor(m, tail);
    // The word stands behind the 6 characters of *.TXT and its blank, so the marker is 14 + 6 =
    // 20.
    EXPECT_EQ(Visible(r.Output), Visible(Rejection(In(kBadParameter), 20, tail + " "))) << tail;
    EXPECT_EQ(r.ExitCode, 255) << tail;
    // The command line is judged before the first search, so a bad last word also keeps the valid
    // mask in front of it from being searched.
    EXPECT_TRUE(Ops(m, "findfirst").empty()) << tail;
  }
}

TEST(EditionWords, TheInsideWordAsksTheMachineToEnterContainers) {
  // The word is taken only where the machine can enter containers (a host,
  // not DOS); elsewhere, and in the other edition's form, it is a bad
  // parameter like any unknown word, and nothing is searched.
  const Both own = {"/INNEN", "/INSIDE"};
  const Both other = {"/INSIDE", "/INNEN"};
  struct Case {
    std::string Word;
    bool MachineCan;
    // True only for the edition's own word, in capitals or small letters, on a machine that can
    // enter containers. A longer word that merely begins with it is refused.
    bool Taken;
  } cases[] = {
      {In(own), true, true},
      {"/" + std::string(both_editions::kEnglish ? "inside" : "innen"), true, true},
      {In(own), false, false},
      {In(other), true, false},
      {In(own) + "X", true, false},
  };
  for (const Case& c : cases) {
    FakeMachine m = SevenFiles();
    m.CanEnterContainers = c.MachineCan;
    const std::string tail = "*.TXT " + c.Word;
    auto r = RunLupor(m, tail + " /N");
    if (c.Taken) {
      EXPECT_EQ(r.ExitCode, 7) << tail << "\n" << Visible(r.Output);
      EXPECT_EQ(ListingLines(r.Output), Paths("ABCDEFG")) << tail;
    } else {
      // The run had /N behind the word, but the expected text ends with the word and one blank:
      // the rejection shows the command line only up to the bad word.
      EXPECT_EQ(Visible(r.Output), Visible(Rejection(In(kBadParameter), 20, tail + " "))) << tail;
      EXPECT_EQ(r.ExitCode, 255) << tail;
      EXPECT_TRUE(Ops(m, "findfirst").empty()) << tail;
    }
    // The machine is told only when the word is taken; a rejected word has to leave the flag
    // unset.
    EXPECT_EQ(m.EntersContainers, c.Taken) << tail;
  }
}

TEST(EditionWords, ColumnLettersAndTheDateColumn) {
  // The letters choose the columns but not their order: /GZ and /ZG give the same line. Each
  // column brings its separator along, so a size without a name starts with a blank and a date
  // alone with a dash between blanks.
  struct Case {
    Both Columns;
    Both Line;
  } cases[] = {
      {{"/GZ", "/ST"}, Same(" 600 Byte - 23:00:00")},
      {{"/ZG", "/TS"}, Same(" 600 Byte - 23:00:00")},
      {{"/NA", "/NA"}, Same("C:\\A.TXT [A]")},
      {Same("/D"), {" - 31.12.1993", " - 12/31/1993"}},
      {{"/NAGDZ", "/NASDT"}, {"C:\\A.TXT [A] 600 Byte - 31.12.1993 - 23:00:00",
                              "C:\\A.TXT [A] 600 Byte - 12/31/1993 - 23:00:00"}},
  };
  for (const Case& c : cases) {
    FakeMachine m = SevenFiles();
    const std::string tail = "A.TXT " + In(c.Columns);
    auto r = RunLupor(m, tail);
    EXPECT_EQ(ListingLines(r.Output), Names{In(c.Line)}) << tail << "\n" << Visible(r.Output);
  }
}

TEST(EditionWords, DateToSetIsReadInTheEditionsForm) {
  struct Case {
    Both Word;
    // A.TXT starts out with 31 December 1993, 23:00. Only the date is replaced, so 23:00 stays in
    // each expected stamp.
    uint32_t Stamp;
    Both Shown;
  } cases[] = {
      {{"+2.1.94", "+1/2/94"}, Stamp(1994, 1, 2, 23, 0, 0), {"2.1.1994", "1/2/1994"}},
      {{"+31.1.2001", "+1/31/2001"}, Stamp(2001, 1, 31, 23, 0, 0), {"31.1.2001", "1/31/2001"}},
      {{"+heute", "+today"}, Stamp(1994, 3, 5, 23, 0, 0), {"5.3.1994", "3/5/1994"}},
  };
  for (const Case& c : cases) {
    FakeMachine m = SevenFiles();
    const std::string tail = "A.TXT /D " + In(c.Word);
    auto r = RunLupor(m, tail);
    EXPECT_EQ(r.ExitCode, 1) << tail << "\n" << Visible(r.Output);
    EXPECT_EQ(m.At("C:\\A.TXT")->Stamp, c.Stamp) << tail;
    // The listing shows the new date, not the one the file was found with.
    EXPECT_EQ(ListingLines(r.Output), Names{" - " + In(c.Shown)}) << tail;
  }
}

TEST(EditionWords, ThisDirectoryOption) {
  FakeMachine m;
  m.DriveOf('C').Root.File("OUT.TXT", "x");
  m.DriveOf('C').Root.Dir("SUB").File("IN.TXT", "x");
  // OUT.TXT lies above the current directory, so it would be listed if the search still started at
  // the root. A single dot has to work just like the option.
  m.DriveOf('C').CurrentDirectory = "SUB";
  const Both option = {"/V", "/THIS"};
  for (const std::string& tail : {In(option) + " *.TXT /N", std::string(". *.TXT /N")}) {
    auto r = RunLupor(m, tail);
    EXPECT_EQ(ListingLines(r.Output), Names{"C:\\SUB\\IN.TXT"}) << tail << "\n" << Visible(r.Output);
  }
}

TEST(EditionWords, ContentsFirstOption) {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("SUB").File("X.TXT", "x");
  auto r = RunLupor(m, "/N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\SUB", "C:\\SUB\\X.TXT"}));
  const Both option = {"/ERSTSUB", "/FIRSTSUB"};
  r = RunLupor(m, In(option) + " /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\SUB\\X.TXT", "C:\\SUB"})) << Visible(r.Output);
}

TEST(EditionWords, DuplicatesOption) {
  FakeMachine m;
  m.DriveOf('C').Root.File("ONCE.TXT", "x");
  m.DriveOf('C').Root.File("TWICE.TXT", "x");
  m.DriveOf('C').Root.Dir("SUB").File("TWICE.TXT", "x");
  const Both option = {"/DOPPELT", "/DUP"};
  auto r = RunLupor(m, In(option) + " *.TXT /N");
  // TWICE.TXT in the root can be known as a duplicate only once the one in SUB is met, yet both
  // are listed and counted.
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\TWICE.TXT", "C:\\SUB\\TWICE.TXT"})) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 2);
}

TEST(EditionWords, EachOccupancyOptionAlone) {
  // One file of 512 bytes on clusters of 2048 bytes.
  const Both oneFound = {"\r1 Datei gefunden.\r\n", "\r1 File found.\r\n"};
  struct Case {
    Both Option;
    Both Line;
  } cases[] = {
      {{"/GROESSE", "/SIZE"}, {"Gr\x94\xE1" "e der Datei                 : 512 Byte\r\n",
                               "Size of File                : 512 Byte\r\n"}},
      {{"/BELEGT", "/USES"}, {"Die Datei belegt                : 2048 Byte\r\n",
                              "The File uses                : 2048 Byte\r\n"}},
      {{"/BELEGTHD", "/USESHD"}, {"Die Datei belegt auf Festplatte : 4096 Byte\r\n",
                                  "The File uses on Harddisk  : 4096 Byte\r\n"}},
      {{"/belegtfd", "/usesfd"}, {"Die Datei belegt auf Diskette   : 512 Byte\r\n",
                                  "The File uses on Diskette  : 512 Byte\r\n"}},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.DriveOf('C').Root.File("A.TXT", std::string(512, 'x'));
    auto r = RunLupor(m, "A.TXT " + In(c.Option));
    size_t report = r.Output.find(In(oneFound));
    ASSERT_NE(report, std::string::npos) << Visible(r.Output);
    // The comparison runs to the end of the output, so a total that was not asked for would make
    // it fail.
    EXPECT_EQ(Visible(r.Output.substr(report)), Visible(In(oneFound) + In(c.Line))) << In(c.Option);
  }
}

}  // namespace
