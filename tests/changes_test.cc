// Date, time and attribute changes made to the entries found: what the file
// ends with, what the listing line shows, and what a refusal leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using fake::Stamp;
using testing_support::Ops;
using testing_support::Visible;

namespace {

const uint32_t kOldStamp = Stamp(1994, 3, 5, 9, 5, 0);

// The listing lines of a run's output, without their two leading blanks and
// the blanks that fill out the progress line.
std::vector<std::string> Listing(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = output.find("\r\n", start)) != std::string::npos) {
    std::string segment = output.substr(start, end - start);
    start = end + 2;
    size_t cr = segment.rfind('\r');
    std::string line = cr == std::string::npos ? segment : segment.substr(cr + 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.compare(0, 2, "  ") == 0) lines.push_back(line.substr(2));
  }
  return lines;
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

// The operations that touched one file, in order.
std::vector<std::string> OpsOn(const FakeMachine& m, const std::string& path) {
  std::vector<std::string> ops;
  for (const auto& op : m.Log) {
    size_t blank = op.find(' ');
    if (blank == std::string::npos) continue;
    std::string rest = op.substr(blank + 1);
    if (rest == path || rest.compare(0, path.size() + 1, path + " ") == 0) ops.push_back(op);
  }
  return ops;
}

TEST(StampChange, FileEndsWithTheNewStampAndKeepsItsAttributes) {
  struct Case {
    std::string Changes;
    uint8_t Attributes;
    uint32_t Expected;
    std::string Shown;  // date and time columns
  } cases[] = {
      {"+1.6.94", 0x20, Stamp(1994, 6, 1, 9, 5, 0), "1.6.1994 - 9:05:00"},
      {"+12:00:00", 0x20, Stamp(1994, 3, 5, 12, 0, 0), "5.3.1994 - 12:00:00"},
      {"+1.6.94 +12:00:00", 0x20, Stamp(1994, 6, 1, 12, 0, 0), "1.6.1994 - 12:00:00"},
      // The order of the words does not change the order of the changes.
      {"+12:00:00 +1.6.94", 0x20, Stamp(1994, 6, 1, 12, 0, 0), "1.6.1994 - 12:00:00"},
      {"+1.6.94", 0x00, Stamp(1994, 6, 1, 9, 5, 0), "1.6.1994 - 9:05:00"},
      {"+1.6.94", 0x06, Stamp(1994, 6, 1, 9, 5, 0), "1.6.1994 - 9:05:00"},
      // Read-only: the file takes the stamp and is read-only again.
      {"+1.6.94", 0x21, Stamp(1994, 6, 1, 9, 5, 0), "1.6.1994 - 9:05:00"},
      {"+1.6.94 +12:00:00", 0x27, Stamp(1994, 6, 1, 12, 0, 0), "1.6.1994 - 12:00:00"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.DriveOf('C').Root.File("A.TXT", "hello", c.Attributes, kOldStamp);
    auto r = RunLupor(m, "A.TXT " + c.Changes);
    std::string what = c.Changes + " on " + Hex(c.Attributes, 2);
    EXPECT_EQ(r.ExitCode, 1) << what << Visible(r.Output);
    Node* file = m.At("C:\\A.TXT");
    EXPECT_EQ(file->Stamp, c.Expected) << what;
    EXPECT_EQ(file->Attributes, c.Attributes) << what;
    EXPECT_EQ(file->Content, "hello") << what;
    auto lines = Listing(r.Output);
    ASSERT_EQ(lines.size(), 1u) << what << Visible(r.Output);
    EXPECT_EQ(lines[0], "C:\\A.TXT [" + std::string(c.Attributes & 1 ? "R" : "") +
                            (c.Attributes & 2 ? "H" : "") + (c.Attributes & 4 ? "S" : "") +
                            (c.Attributes & 0x20 ? "A" : "") + "] 5 Byte - " + c.Shown)
        << what;
  }
}

// The file is opened first; only when a read-only file is refused is its
// bit lifted around a second open.
TEST(StampChange, ReadOnlyIsLiftedOnlyAroundTheOpen) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x21, kOldStamp);
  RunLupor(m, "A.TXT +1.6.94");
  std::vector<std::string> expected = {
      "open C:\\A.TXT 2",
      "setattr C:\\A.TXT 0x20",
      "open C:\\A.TXT 2",
      "stamp C:\\A.TXT " + Hex(Stamp(1994, 6, 1, 9, 5, 0), 8),
      "close C:\\A.TXT",
      "setattr C:\\A.TXT 0x21",
  };
  EXPECT_EQ(OpsOn(m, "C:\\A.TXT"), expected);
}

// Where the machine opens a read-only file for its stamp, the bit is never
// touched: no moment leaves the file writable.
TEST(StampChange, ReadOnlyStaysWhereTheMachineOpensTheFileAsItIs) {
  FakeMachine m;
  m.OpensReadOnlyForWriting = true;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x21, kOldStamp);
  auto r = RunLupor(m, "A.TXT +1.6.94 +12:00:00");
  std::vector<std::string> expected = {
      "open C:\\A.TXT 2", "stamp C:\\A.TXT " + Hex(Stamp(1994, 6, 1, 9, 5, 0), 8), "close C:\\A.TXT",
      "open C:\\A.TXT 2", "stamp C:\\A.TXT " + Hex(Stamp(1994, 6, 1, 12, 0, 0), 8), "close C:\\A.TXT",
  };
  EXPECT_EQ(OpsOn(m, "C:\\A.TXT"), expected);
  EXPECT_EQ(m.At("C:\\A.TXT")->Attributes, 0x21);
  EXPECT_EQ(Listing(r.Output), std::vector<std::string>{"C:\\A.TXT [RA] 1 Byte - 1.6.1994 - 12:00:00"});
}

TEST(StampChange, DateAndTimeTogetherOpenTheFileTwice) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x20, kOldStamp);
  RunLupor(m, "A.TXT +1.6.94 +12:00:00");
  std::vector<std::string> expected = {
      "stamp C:\\A.TXT " + Hex(Stamp(1994, 6, 1, 9, 5, 0), 8),
      "stamp C:\\A.TXT " + Hex(Stamp(1994, 6, 1, 12, 0, 0), 8),
  };
  EXPECT_EQ(Ops(m, "stamp"), expected);
  EXPECT_TRUE(Ops(m, "setattr").empty()) << "a writable file needs no attribute change";
}

TEST(AttributeChange, NewAttributesOnDiskAndInTheListing) {
  struct Case {
    std::string Change;
    uint8_t Before, After;
    std::string Letters;
  } cases[] = {
      {"+aR", 0x21, 0x20, "A"},
      {"+r", 0x20, 0x21, "RA"},
      {"+hs", 0x00, 0x06, "HS"},
      {"+RHSA", 0x27, 0x00, ""},
      {"+rR", 0x20, 0x20, "A"},  // a bit named both ways ends clear
      {"+rR", 0x21, 0x20, "A"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.DriveOf('C').Root.File("A.TXT", "hello", c.Before, kOldStamp);
    auto r = RunLupor(m, "A.TXT " + c.Change);
    Node* file = m.At("C:\\A.TXT");
    EXPECT_EQ(file->Attributes, c.After) << c.Change << " on " << Hex(c.Before, 2);
    EXPECT_EQ(file->Stamp, kOldStamp) << c.Change;
    auto lines = Listing(r.Output);
    ASSERT_EQ(lines.size(), 1u) << c.Change << Visible(r.Output);
    EXPECT_EQ(lines[0], "C:\\A.TXT [" + c.Letters + "] 5 Byte - 5.3.1994 - 9:05:00") << c.Change;
  }
}

TEST(AttributeChange, ComesAfterTheStampChange) {
  // +r with a date: the stamp is written while the file is still writable,
  // and the file ends read-only.
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x20, kOldStamp);
  auto r = RunLupor(m, "A.TXT +1.6.94 +r");
  Node* file = m.At("C:\\A.TXT");
  EXPECT_EQ(file->Stamp, Stamp(1994, 6, 1, 9, 5, 0));
  EXPECT_EQ(file->Attributes, 0x21);
  EXPECT_EQ(Listing(r.Output), std::vector<std::string>{"C:\\A.TXT [RA] 1 Byte - 1.6.1994 - 9:05:00"});
}

// What the file system refuses is not shown as done: each of date, time and
// attributes shows the new value only where the machine took the change.
TEST(Changes, RefusalsLeaveTheFileAsItWasAndTheListingShowsWhatItHolds) {
  struct Case {
    std::string Operation;  // what the machine refuses for A.TXT
    bool Always;
    uint8_t Attributes;
    std::string Changes;
    uint32_t Stamp;  // what A.TXT ends with
    uint8_t EndAttributes;
    std::string Shown;  // A.TXT's listing line from the attributes on
    uint32_t NextStamp;  // what B.TXT, read-only at first, ends with
    uint8_t NextAttributes;
    std::string NextShown;  // B.TXT's date and time
  } cases[] = {
      {"open", true, 0x20, "+1.6.94", kOldStamp, 0x20, "[A] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 9, 5, 0), 0x21, "1.6.1994 - 9:05:00"},
      {"open", true, 0x21, "+1.6.94", kOldStamp, 0x21, "[RA] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 9, 5, 0), 0x21, "1.6.1994 - 9:05:00"},
      {"open", true, 0x27, "+1.6.94 +12:00:00", kOldStamp, 0x27, "[RHSA] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 12, 0, 0), 0x21, "1.6.1994 - 12:00:00"},
      {"stamp", true, 0x21, "+1.6.94", kOldStamp, 0x21, "[RA] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 9, 5, 0), 0x21, "1.6.1994 - 9:05:00"},
      // The first open fails, the second gives the date and the time together.
      {"open", false, 0x21, "+1.6.94 +12:00:00", Stamp(1994, 6, 1, 12, 0, 0), 0x21,
       "[RA] 1 Byte - 1.6.1994 - 12:00:00", Stamp(1994, 6, 1, 12, 0, 0), 0x21, "1.6.1994 - 12:00:00"},
      // Read-only cannot be lifted: the file is not opened for writing.
      {"setattr", false, 0x21, "+1.6.94", kOldStamp, 0x21, "[RA] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 9, 5, 0), 0x21, "1.6.1994 - 9:05:00"},
      {"setattr", true, 0x20, "+r", kOldStamp, 0x20, "[A] 1 Byte - 5.3.1994 - 9:05:00", kOldStamp, 0x21,
       "5.3.1994 - 9:05:00"},
      {"setattr", true, 0x21, "+R +1.6.94", kOldStamp, 0x21, "[RA] 1 Byte - 5.3.1994 - 9:05:00",
       Stamp(1994, 6, 1, 9, 5, 0), 0x20, "1.6.1994 - 9:05:00"},
      // The attribute change alone is refused; the stamp before it was taken.
      {"setattr", false, 0x20, "+1.6.94 +h", Stamp(1994, 6, 1, 9, 5, 0), 0x20,
       "[A] 1 Byte - 1.6.1994 - 9:05:00", Stamp(1994, 6, 1, 9, 5, 0), 0x23, "1.6.1994 - 9:05:00"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.DriveOf('C').Root.File("A.TXT", "x", c.Attributes, kOldStamp);
    m.DriveOf('C').Root.File("B.TXT", "y", 0x21, kOldStamp);
    if (c.Always)
      m.FailAlways(c.Operation, "C:\\A.TXT");
    else
      m.FailOnce(c.Operation, "C:\\A.TXT");
    auto r = RunLupor(m, c.Changes);
    std::string what = c.Operation + " refused, " + c.Changes + " on " + Hex(c.Attributes, 2) + "\n" +
                       ::testing::PrintToString(OpsOn(m, "C:\\A.TXT"));
    EXPECT_EQ(r.ExitCode, 2) << what;
    EXPECT_EQ(m.At("C:\\A.TXT")->Stamp, c.Stamp) << what;
    EXPECT_EQ(m.At("C:\\A.TXT")->Attributes, c.EndAttributes) << what;
    EXPECT_EQ(m.At("C:\\B.TXT")->Stamp, c.NextStamp) << what;
    EXPECT_EQ(m.At("C:\\B.TXT")->Attributes, c.NextAttributes) << what;
    auto lines = Listing(r.Output);
    ASSERT_EQ(lines.size(), 2u) << what << Visible(r.Output);
    EXPECT_EQ(lines[0], "C:\\A.TXT " + c.Shown) << what;
    EXPECT_EQ(lines[1].substr(lines[1].find(" - ") + 3), c.NextShown) << what;
  }
}

TEST(Changes, LockedFileKeepsItsStampWhileTheNextChanges) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x21, kOldStamp).Locked = true;
  m.DriveOf('C').Root.File("B.TXT", "y", 0x20, kOldStamp);
  auto r = RunLupor(m, "+1.6.94 +12:00:00");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(m.At("C:\\A.TXT")->Stamp, kOldStamp);
  EXPECT_EQ(m.At("C:\\A.TXT")->Attributes, 0x21);
  EXPECT_EQ(m.At("C:\\B.TXT")->Stamp, Stamp(1994, 6, 1, 12, 0, 0));
  std::vector<std::string> expected = {"C:\\A.TXT [RA] 1 Byte - 5.3.1994 - 9:05:00",
                                       "C:\\B.TXT [A] 1 Byte - 1.6.1994 - 12:00:00"};
  EXPECT_EQ(Listing(r.Output), expected);
}

TEST(Changes, DirectoryKeepsAndShowsItsStampAndIsNeverOpened) {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("SUB", 0x10, kOldStamp);
  auto r = RunLupor(m, "SUB +1.6.94");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(m.At("C:\\SUB")->Stamp, kOldStamp);
  EXPECT_EQ(m.At("C:\\SUB")->Attributes, 0x10);
  EXPECT_EQ(OpsOn(m, "C:\\SUB"), std::vector<std::string>{}) << "no attribute juggling either";
  EXPECT_EQ(Listing(r.Output), std::vector<std::string>{"C:\\SUB [D] 0 Byte - 5.3.1994 - 9:05:00"});
}

// Stamps go in two-second steps: an odd second to set is listed as the even
// second before it, which is what the file holds.
TEST(Changes, AnOddSecondIsListedAsTheSecondTheFileGets) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x20, kOldStamp);
  auto r = RunLupor(m, "A.TXT +23:59:59");
  EXPECT_EQ(m.At("C:\\A.TXT")->Stamp, Stamp(1994, 3, 5, 23, 59, 58));
  EXPECT_EQ(Listing(r.Output), std::vector<std::string>{"C:\\A.TXT [A] 1 Byte - 5.3.1994 - 23:59:58"});
}

TEST(Changes, EarlierDuplicateIsChangedThroughItsOwnDirectory) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Dir("ONE").File("X.TXT", "first", 0x21, kOldStamp);
  Node& two = root.Dir("TWO");
  two.File("X.TXT", "second", 0x20, kOldStamp);
  two.File("Y.TXT", "alone", 0x20, kOldStamp);
  auto r = RunLupor(m, "/DOPPELT =:'DEL'' +1.6.94 +a");
  EXPECT_EQ(r.ExitCode, 2) << Visible(r.Output);
  for (const char* path : {"C:\\ONE\\X.TXT", "C:\\TWO\\X.TXT"}) {
    EXPECT_EQ(m.At(path)->Stamp, Stamp(1994, 6, 1, 9, 5, 0)) << path;
    EXPECT_EQ(m.At(path)->Attributes & 0x20, 0x20) << path;
  }
  EXPECT_EQ(m.At("C:\\ONE\\X.TXT")->Attributes, 0x21) << "read-only again";
  EXPECT_EQ(m.At("C:\\ONE\\X.TXT")->Content, "first");
  EXPECT_EQ(m.At("C:\\TWO\\Y.TXT")->Stamp, kOldStamp) << "a name met once is not found";
  std::vector<std::string> expected = {"C:\\ONE\\X.TXT [RA] 5 Byte - 1.6.1994 - 9:05:00",
                                       "C:\\TWO\\X.TXT [A] 6 Byte - 1.6.1994 - 9:05:00"};
  EXPECT_EQ(Listing(r.Output), expected);
  EXPECT_NE(r.Output.find("DEL C:\\ONE\\X.TXT \r\n\r  C:\\ONE\\X.TXT"), std::string::npos) << Visible(r.Output);
  EXPECT_NE(r.Output.find("DEL C:\\TWO\\X.TXT \r\n\r  C:\\TWO\\X.TXT"), std::string::npos);
  // The earlier entry is opened under its own path while the walk is in TWO.
  EXPECT_EQ(OpsOn(m, "C:\\ONE\\X.TXT"),
            (std::vector<std::string>{"open C:\\ONE\\X.TXT 2", "setattr C:\\ONE\\X.TXT 0x20", "open C:\\ONE\\X.TXT 2",
                                      "stamp C:\\ONE\\X.TXT " + Hex(Stamp(1994, 6, 1, 9, 5, 0), 8),
                                      "close C:\\ONE\\X.TXT", "setattr C:\\ONE\\X.TXT 0x21",
                                      "setattr C:\\ONE\\X.TXT 0x21"}));
}

}  // namespace
