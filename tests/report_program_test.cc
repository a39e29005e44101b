// Whole runs on the fake machine: the totals options, the report bytes,
// and duplicate names across directories and drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "test_support.h"

namespace {

using testing_support::Visible;

// The report: from the carriage return before the count of files found.
std::string ReportOf(const std::string& output) {
  size_t count = output.find(" gefunden.");
  // Without this stop, rfind would start from the end of the output and return whatever line comes
  // last.
  if (count == std::string::npos) return "(no report)";
  return output.substr(output.rfind('\r', count));
}

// The listing lines, in order, without their blank fill: a carriage
// return, two blanks and a path (the blanking of the progress row at the
// end has only blanks).
std::vector<std::string> ListedLines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find("\r  "); at != std::string::npos; at = output.find("\r  ", at + 1)) {
    // When the progress row is wiped, the third character after the carriage return is a blank
    // too; in a listing line the path starts there.
    if (at + 3 >= output.size() || output[at + 3] == ' ') continue;
    size_t end = output.find("\r\n", at + 1);
    std::string line = output.substr(at + 1, end - at - 1);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// The date and time are those a fake file gets by default, so this fits only entries whose stamp
// the test leaves alone.
std::string Listed(const std::string& path, const std::string& attributes, const std::string& size) {
  return "  " + path + " [" + attributes + "] " + size + " Byte - 5.3.1994 - 9:05:00";
}

// The literal is split because a hex escape takes in every hex digit that follows: joined, the e
// of the next part would be read as part of \xE1.
const std::string kSizeMany = "Summe der Gr\x94\xE1" "en aller Dateien     : ";
const std::string kSizeOne = "Gr\x94\xE1" "e der Datei                 : ";
const std::string kAllTotals = " /GROESSE /BELEGT /BELEGTHD /BELEGTFD /DISK360 /DISK144";

class ReportProgramTest : public ::testing::Test {
 protected:
  // Must stay declared before C: members are initialised in declaration order, and C refers to a
  // drive inside this machine.
  fake::FakeMachine Machine;
  fake::Node& C = Machine.DriveOf('C').Root;  // 4 sectors of 512 bytes a cluster
};

TEST_F(ReportProgramTest, NothingFoundEndsTheReportAtOnce) {
  C.File("A.TXT", "abc");
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ NONE.X" + kAllTotals);
  EXPECT_EQ(ReportOf(r.Output), "\rKeine Dateien gefunden.\r\n") << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(ReportProgramTest, OneFileWithEveryTotal) {
  C.File("A.TXT", std::string(512, 'x'));
  C.File("B.DAT", "abc");
  // 512 bytes take one unit in each estimate: 2048 on the drive, 4096 on a hard disk and exactly
  // 512 on a diskette, where a full unit does not add another. B.DAT does not match and adds
  // nothing.
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ *.TXT" + kAllTotals);
  std::string expected =
      "\r1 Datei gefunden.\r\n" + kSizeOne + "512 Byte\r\n" +
      "Die Datei belegt                : 2048 Byte\r\n"
      "Die Datei belegt auf Festplatte : 4096 Byte\r\n"
      "Die Datei belegt auf Diskette   : 512 Byte\r\n"
      "Die Datei belegt 1 360KB-Diskette.\r\n"
      "Die Datei belegt 1 1.44MB-Diskette.\r\n";
  EXPECT_EQ(ReportOf(r.Output), expected) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 1);
}

TEST_F(ReportProgramTest, ManyFilesWithEveryTotalBeyondFourGigabytes) {
  C.File("ONE.TXT", "x");
  C.File("FULL.TXT", std::string(2048, 'x'));
  fake::Node& sub = C.Dir("SUB");
  sub.File("OVER.TXT", std::string(2049, 'x'));
  sub.File("EMPTY.TXT");
  // Gives a size beyond 32 bits without holding the data. It is a multiple of 512, but rounds up
  // to 5000001536 in clusters of 2048.
  sub.File("HUGE.TXT").SizeOverride = 5000000000;
  // On the drive the small files take 2048, 2048, 4096 and 0 bytes: a full cluster needs no second
  // one, one byte more does, and an empty file takes none. With HUGE.TXT that makes 5000009728.
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ *.TXT" + kAllTotals);
  std::string expected =
      "\r5 Dateien gefunden.\r\n" + kSizeMany + "5000004098 Byte = 4768.4 MByte\r\n" +
      "Die Dateien belegen                : 5000009728 Byte = 4768.4 MByte\r\n"
      "Die Dateien belegen auf Festplatte : 5000015872 Byte = 4768.4 MByte\r\n"
      "Die Dateien belegen auf Diskette   : 5000005120 Byte = 4768.4 MByte\r\n"
      "Die Dateien belegen 13794 360KB-Disketten.\r\n"
      "Die Dateien belegen 3431 1.44MB-Disketten.\r\n";
  EXPECT_EQ(ReportOf(r.Output), expected) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 5);
}

TEST_F(ReportProgramTest, EachDriveRoundsToItsOwnClusters) {
  C.File("A.TXT", std::string(100, 'x'));
  // Clusters on D are 1 * 512 bytes, so the same 100 bytes take 2048 on C and 512 on D, 2560
  // together.
  Machine.AddDrive('D', 1, 512).File("B.TXT", std::string(100, 'x'));
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ D:\\ /BELEGT");
  EXPECT_EQ(ReportOf(r.Output),
            "\r2 Dateien gefunden.\r\nDie Dateien belegen                : 2560 Byte\r\n")
      << Visible(r.Output);
}

// A file inside a container takes the room the machine gives it (here the
// 600 bytes an archive packs 5000 into, and 512-byte clusters of an image
// on a drive of 2048): the drive's total takes that room, the hard-disk,
// diskette and diskette-count estimates the size, what each file would take
// copied there. With /DOPPELT the earlier file reported late is asked too.
TEST_F(ReportProgramTest, FilesInContainersTakeTheRoomTheMachineGives) {
  C.File("PLAIN.TXT", std::string(100, 'x'));
  C.Dir("A.ZIP").File("PACKED.TXT", std::string(5000, 'x')).RoomBytes = 600;
  fake::Node& inImage = C.Dir("D.IMG").File("SMALL.TXT", std::string(100, 'x'));
  inImage.RoomBytes = 100;
  // With a unit set the room is rounded up, here from 100 to 512. PACKED.TXT has none set and its
  // 600 count as they are, so the drive total is 2048 + 600 + 512 = 3160.
  inImage.RoomUnit = 512;
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ *.TXT /BELEGT /BELEGTHD /BELEGTFD /DISK360");
  std::string expected =
      "\r3 Dateien gefunden.\r\n"
      "Die Dateien belegen                : 3160 Byte\r\n"
      "Die Dateien belegen auf Festplatte : 16384 Byte = 16.0 KByte\r\n"
      "Die Dateien belegen auf Diskette   : 6144 Byte\r\n"
      "Die Dateien belegen 1 360KB-Diskette.\r\n";
  EXPECT_EQ(ReportOf(r.Output), expected) << Visible(r.Output);

  C.Dir("B.ZIP").File("PACKED.TXT", std::string(5000, 'x')).RoomBytes = 700;
  // The first PACKED.TXT is reported only once the second turns up, and must still bring its own
  // room: 600 + 700 = 1300.
  r = fake::RunLupor(Machine, "C:\\ PACKED.TXT /DOPPELT /BELEGT");
  EXPECT_EQ(ReportOf(r.Output), "\r2 Dateien gefunden.\r\nDie Dateien belegen                : 1300 Byte\r\n")
      << Visible(r.Output);
}

TEST_F(ReportProgramTest, DisketteLinesFollowTheTableNotTheCommandLine) {
  // 400000 bytes are more than 360 KB (368640) but less than 720 KB, so only the first diskette
  // line needs two and the plural.
  C.File("A.TXT", std::string(400000, 'x'));
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ /DISK172 /DISK360 /DISK800 /DISK120 /DISK720 /DISK144");
  std::string expected =
      "\r1 Datei gefunden.\r\n"
      "Die Datei belegt 2 360KB-Disketten.\r\n"
      "Die Datei belegt 1 720KB-Diskette.\r\n"
      "Die Datei belegt 1 800KB-Diskette.\r\n"
      "Die Datei belegt 1 1.2MB-Diskette.\r\n"
      "Die Datei belegt 1 1.44MB-Diskette.\r\n"
      "Die Datei belegt 1 1.72MB-Diskette.\r\n";
  EXPECT_EQ(ReportOf(r.Output), expected) << Visible(r.Output);
}

class DuplicatesProgramTest : public ReportProgramTest {};

TEST_F(DuplicatesProgramTest, NameInThreeDirectoriesOnTwoDrives) {
  C.File("README.TXT", std::string(10, 'x'));
  C.File("ONLY.TXT");
  fake::Node& doc = C.Dir("DOC");
  doc.File("README.TXT", std::string(20, 'x'), 0x21);
  doc.File("NOTES.TXT");
  fake::Node& d = Machine.AddDrive('D');
  d.File("README.TXT", std::string(30, 'x'));
  d.File("NOTES.TXT", "n");
  // The first entry of a name is held back until the name turns up again: C:\README.TXT is listed
  // when the search reaches DOC, C:\DOC\NOTES.TXT only when it reaches D. ONLY.TXT has no partner.
  // The sizes add up to 10 + 20 + 30 + 0 + 1 = 61.
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ D:\\ /DOPPELT /GROESSE");
  std::vector<std::string> expected = {
      Listed("C:\\README.TXT", "A", "10"),
      Listed("C:\\DOC\\README.TXT", "RA", "20"),
      Listed("D:\\README.TXT", "A", "30"),
      Listed("C:\\DOC\\NOTES.TXT", "A", "0"),
      Listed("D:\\NOTES.TXT", "A", "1"),
  };
  EXPECT_EQ(ListedLines(r.Output), expected) << Visible(r.Output);
  EXPECT_EQ(ReportOf(r.Output), "\r5 Dateien gefunden.\r\n" + kSizeMany + "61 Byte\r\n");
  EXPECT_EQ(r.ExitCode, 5);
}

TEST_F(DuplicatesProgramTest, NoDuplicatesNothingFound) {
  C.File("A.TXT");
  C.Dir("SUB").File("B.TXT");
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ /DOPPELT");
  EXPECT_TRUE(ListedLines(r.Output).empty()) << Visible(r.Output);
  EXPECT_EQ(ReportOf(r.Output), "\rKeine Dateien gefunden.\r\n");
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(DuplicatesProgramTest, SecondEntryFailingTheContentTestStillCounts) {
  C.Dir("A").File("X.TXT", "a needle");
  C.Dir("B").File("X.TXT", "nothing");
  C.Dir("C").File("X.TXT", "NEEDLE!");
  C.Dir("D").File("X.TXT", "no");
  // The file in A waits for the second entry to bring it out. That is the one in B, which lacks
  // the word, so neither is listed. The third, in C, is judged on its own text, where NEEDLE
  // matches regardless of case.
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ /DOPPELT \"needle\"");
  std::vector<std::string> expected = {Listed("C:\\C\\X.TXT", "A", "7")};
  EXPECT_EQ(ListedLines(r.Output), expected) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 1);
}

TEST_F(DuplicatesProgramTest, FirstEntryIsListedOnItsNameAloneWhenTheSecondPasses) {
  C.Dir("A").File("X.TXT", "nothing here");
  C.Dir("B").File("X.TXT", "the needle");
  // The file in A lacks the word, yet it is listed because the second entry, in B, has it.
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ /DOPPELT \"needle\"");
  std::vector<std::string> expected = {Listed("C:\\A\\X.TXT", "A", "12"), Listed("C:\\B\\X.TXT", "A", "10")};
  EXPECT_EQ(ListedLines(r.Output), expected) << Visible(r.Output);
}

TEST_F(DuplicatesProgramTest, OutOfMemoryIsReportedAndListsOnlyTrueDuplicates) {
  fake::Node& a = C.Dir("A");
  fake::Node& b = C.Dir("B");
  for (int i = 0; i < 300; ++i) {
    a.File("N" + std::to_string(i) + ".TXT");
    b.File("N" + std::to_string(i) + ".TXT");
  }
  Machine.MemoryLimit = 3000;
  fake::RunResult r = fake::RunLupor(Machine, "C:\\ /DOPPELT /");
  std::string report = ReportOf(r.Output);
  const std::string warning = "Zu wenig Speicher: die Liste der doppelten Namen ist unvollst\x84" "ndig.\r\n";
  ASSERT_GE(report.size(), warning.size()) << Visible(r.Output);
  EXPECT_EQ(report.substr(report.size() - warning.size()), warning) << Visible(report);
  // Some names made it into the list before memory ran out, and each of
  // them was found twice; the rest were not listed at all.
  size_t count = report.find(" Dateien gefunden.");
  ASSERT_NE(count, std::string::npos) << Visible(report);
  int found = std::stoi(report.substr(1, count - 1));
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 600);
  // A name that was stored is found in both directories and adds two; one that was not adds
  // nothing.
  EXPECT_EQ(found % 2, 0);
  // Counts above 255 do not fit the exit code and end as 254: 300 found would give 254, 200 gives
  // 200.
  EXPECT_EQ(r.ExitCode, found > 255 ? 254 : found);

  // With no memory at all no name is kept, so no second entry can be recognised. The warning
  // follows even the line that says nothing was found.
  Machine.MemoryLimit = 0;
  r = fake::RunLupor(Machine, "C:\\ /DOPPELT");
  EXPECT_TRUE(ListedLines(r.Output).empty());
  EXPECT_EQ(ReportOf(r.Output), "\rKeine Dateien gefunden.\r\n" + warning);
  EXPECT_EQ(r.ExitCode, 0);
}

}  // namespace
