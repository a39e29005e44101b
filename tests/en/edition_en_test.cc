// Whole runs of the English edition where its letters overlap: "A" is both
// the archive attribute and the "after" letter of a date or time.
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
using testing_support::Visible;
using Names = std::vector<std::string>;

namespace {

// "-A" finds entries whose archive bit is clear, "-a" those where it is set, and a date behind
// either case of the letter means after that day. "-A -A1/2/94" needs both readings in one run: of
// the two files from 3 January, only NEWRO.TXT has no archive bit.
TEST(EnglishLetterA, ArchiveAloneDateOrTimeBehind) {
  FakeMachine m;
  Node& c = m.DriveOf('C').Root;
  c.File("OLD.TXT", "x", 0x20, Stamp(1993, 12, 31, 8, 0, 0));
  c.File("PLAIN.TXT", "x", 0x00, Stamp(1994, 1, 1, 8, 0, 0));
  c.File("NEW.TXT", "x", 0x20, Stamp(1994, 1, 3, 18, 0, 0));
  c.File("NEWRO.TXT", "x", 0x01, Stamp(1994, 1, 3, 8, 0, 0));
  struct Case {
    std::string Words;
    Names Found;
  } cases[] = {
      {"-A", {"C:\\PLAIN.TXT", "C:\\NEWRO.TXT"}},
      {"-a", {"C:\\OLD.TXT", "C:\\NEW.TXT"}},
      {"-A1/2/94", {"C:\\NEW.TXT", "C:\\NEWRO.TXT"}},
      {"-a1/2/94", {"C:\\NEW.TXT", "C:\\NEWRO.TXT"}},
      {"-A -A1/2/94", {"C:\\NEWRO.TXT"}},
      {"-a -A1/2/94", {"C:\\NEW.TXT"}},
      {"-A12:00:00", {"C:\\NEW.TXT"}},
      {"-AR", {"C:\\PLAIN.TXT"}},
  };
  for (const Case& k : cases) {
    // One machine serves all rows, as the runs only list files and RunLupor resets the settings
    // each time.
    auto r = RunLupor(m, k.Words + " *.TXT /N");
    EXPECT_EQ(ListingLines(r.Output), k.Found) << k.Words << "\n" << Visible(r.Output);
    // The exit code is the number of files found.
    EXPECT_EQ(r.ExitCode, int(k.Found.size())) << k.Words;
  }
}

TEST(EnglishLetterA, AfterLetterIsNoAttributeChange) {
  FakeMachine m;
  m.DriveOf('C').Root.File("X.TXT", "x", 0x20, Stamp(1994, 3, 5, 9, 5, 0));
  auto r = RunLupor(m, "X.TXT +A1/2/94");
  EXPECT_NE(r.Output.find("Bad Parameter!"), std::string::npos) << "no date to set has a prefix";
  EXPECT_EQ(r.ExitCode, 255);
  // Alone, "+A" clears the archive bit. The refused run before it has left the file at 0x20.
  r = RunLupor(m, "X.TXT +A /NA");
  EXPECT_EQ(ListingLines(r.Output), Names{"C:\\X.TXT []"}) << Visible(r.Output);
  // Looks at the file itself, as the listing alone would not prove the change.
  EXPECT_EQ(m.At("C:\\X.TXT")->Attributes, 0x00);
}

}  // namespace
