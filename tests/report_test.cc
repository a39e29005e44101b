// Totals and the final report, called directly with the settings a run
// leaves behind; the output is what the fake machine captured.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/report.h"
#include "fake/fake_machine.h"
#include "settings/run_settings.h"
#include "test_support.h"

namespace {

using testing_support::Visible;

// Runs the report code against one fake machine per test. The settings are shared by all tests, so
// SetUp resets them before a test fills in just the flags, counts and totals it needs.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunSettings();
    fake::SetCurrent(&Machine);
  }
  // Machine dies with the fixture, so the current-machine pointer is cleared first and cannot
  // outlast it.
  void TearDown() override { fake::SetCurrent(nullptr); }

  // Clears the captured output first, so that a second call in the same test returns that report
  // alone. The settings are left as they are: totals, flags and the pager's line count carry over
  // from one call to the next.
  std::string Report() {
    Machine.Output.clear();
    WriteReport();
    return Machine.Output;
  }

  fake::FakeMachine Machine;
};

// The unit is chosen from the byte count before rounding: 1048575 is one byte short of a MByte and
// so shows as 1024.0 KByte. MByte values have two decimals up to exactly 10485760 and one decimal
// from the next byte on. The largest total checks that rounding up does not overflow: 2^63 / 2^20
// is 8796093022208.
TEST_F(ReportTest, UnitSuffixRoundsHalfUp) {
  const struct {
    int64_t Total;
    const char* Text;
  } cases[] = {
      {0, ""},
      {10239, ""},
      {10240, " = 10.0 KByte"},
      {10496, " = 10.3 KByte"},  // 10.25
      {1048575, " = 1024.0 KByte"},
      {1048576, " = 1.00 MByte"},
      {1179648, " = 1.13 MByte"},  // 1.125
      {10485760, " = 10.00 MByte"},
      {10485761, " = 10.0 MByte"},
      {INT64_MAX, " = 8796093022208.0 MByte"},
  };
  for (const auto& c : cases) {
    Machine.Output.clear();
    WriteUnitSuffix(c.Total);
    EXPECT_EQ(Machine.Output, c.Text) << c.Total;
  }
}

// Each file is rounded up by itself, not the sum. With 2048-byte clusters the sizes 1, 2048 and
// 2049 take 2048 + 2048 + 4096 = 8192 on the drive. The hard disk total counts in units of 4096
// and the diskette total in units of 512, whatever the drive's cluster size. Sizes 0 and -5 add
// nothing to any total.
TEST_F(ReportTest, OccupiedSpaceRoundsUpToUnits) {
  Settings.Totals.SumSizes = Settings.Totals.OccupiedOnDrive = Settings.Totals.OccupiedOnHardDisk = 1;
  Settings.Totals.OccupiedOnDiskette = 1;
  Settings.Totals.ClusterBytes = 2048;
  for (int64_t size : {int64_t(1), int64_t(2048), int64_t(2049), int64_t(0), int64_t(-5)})
    AddToTotals(size);
  EXPECT_EQ(Settings.Totals.TotalSize, 4098);
  EXPECT_EQ(Settings.Totals.TotalOnDrive, 8192);
  EXPECT_EQ(Settings.Totals.TotalOnHardDisk, 3 * 4096);
  EXPECT_EQ(Settings.Totals.TotalOnDiskette, 512 + 2048 + 2560);
}

// The diskette total has two triggers, its own flag or a diskette count. Here just the count is
// on, so 100 bytes become one 512-byte unit while the other three totals stay 0.
TEST_F(ReportTest, TotalsKeepOnlyWhatWasAskedFor) {
  Settings.Totals.Disk144 = 1;  // a diskette count needs the diskette total
  Settings.Totals.ClusterBytes = 2048;
  AddToTotals(100);
  EXPECT_EQ(Settings.Totals.TotalOnDiskette, 512);
  EXPECT_EQ(Settings.Totals.TotalSize, 0);
  EXPECT_EQ(Settings.Totals.TotalOnDrive, 0);
  EXPECT_EQ(Settings.Totals.TotalOnHardDisk, 0);
}

TEST_F(ReportTest, TotalsNeitherWrapNorDivideByZero) {
  Settings.Totals.SumSizes = Settings.Totals.OccupiedOnDrive = Settings.Totals.OccupiedOnHardDisk = 1;
  // With a cluster size of 0 there is nothing to round to, so the drive total takes the plain
  // size, 3000.
  Settings.Totals.ClusterBytes = 0;
  AddToTotals(3000);
  EXPECT_EQ(Settings.Totals.TotalOnDrive, 3000);
  // 3000 + (INT64_MAX - 1) is already past the range. The totals stop at INT64_MAX and stay there
  // when more is added, where a wrapped sum would turn negative.
  AddToTotals(INT64_MAX - 1);
  AddToTotals(INT64_MAX);
  EXPECT_EQ(Settings.Totals.TotalSize, INT64_MAX);
  EXPECT_EQ(Settings.Totals.TotalOnDrive, INT64_MAX);
  EXPECT_EQ(Settings.Totals.TotalOnHardDisk, INT64_MAX);
  Settings.Totals.SumSizes = 0;
  Settings.Totals.ClusterBytes = 2048;
  Settings.Totals.TotalOnDrive = 0;
  // The low 32 bits of this size are all zero, so arithmetic cut to 32 bits would add 0 instead of
  // 21474836480.
  AddToTotals(int64_t(5) << 32);  // beyond 32 bits, a whole number of clusters
  EXPECT_EQ(Settings.Totals.TotalOnDrive, int64_t(5) << 32);
}

// FoundCount is still 0 from the reset. That alone suppresses the total and diskette lines, even
// with their flags on and a total left standing.
TEST_F(ReportTest, NothingFoundShowsNoTotals) {
  Settings.Totals.SumSizes = Settings.Totals.OccupiedOnDrive = Settings.Totals.OccupiedOnHardDisk = 1;
  Settings.Totals.OccupiedOnDiskette = Settings.Totals.Disk360 = Settings.Totals.Disk172 = 1;
  Settings.Totals.TotalSize = 12345;
  EXPECT_EQ(Report(), "\rKeine Dateien gefunden.\r\n");
}

// A count of 1 selects the singular wording in every line. The totals are set by hand here, so
// this checks the layout and not the adding up.
TEST_F(ReportTest, OneFileWithEveryTotal) {
  Settings.FoundCount = 1;
  Settings.Totals.SumSizes = Settings.Totals.OccupiedOnDrive = Settings.Totals.OccupiedOnHardDisk = 1;
  Settings.Totals.OccupiedOnDiskette = Settings.Totals.Disk360 = 1;
  Settings.Totals.TotalSize = 512;
  Settings.Totals.TotalOnDrive = 2048;
  Settings.Totals.TotalOnHardDisk = 4096;
  Settings.Totals.TotalOnDiskette = 512;
  // The text is in the DOS code page, where 0x94 and 0xE1 are the two special letters. The literal
  // is split after \xE1 because the following e is a hex digit and would be read as part of the
  // escape.
  std::string expected =
      "\r1 Datei gefunden.\r\n"
      "Gr\x94\xE1" "e der Datei                 : 512 Byte\r\n"
      "Die Datei belegt                : 2048 Byte\r\n"
      "Die Datei belegt auf Festplatte : 4096 Byte\r\n"
      "Die Datei belegt auf Diskette   : 512 Byte\r\n"
      "Die Datei belegt 1 360KB-Diskette.\r\n";
  std::string out = Report();
  EXPECT_EQ(out, expected) << Visible(out);
}

// Checks the plural wording, whose colons stand further right, together with the unit suffix:
// 1234567 / 1048576 is 1.177 and shows as 1.18.
TEST_F(ReportTest, ManyFilesWithEveryTotal) {
  Settings.FoundCount = 12;
  Settings.Totals.SumSizes = Settings.Totals.OccupiedOnDrive = Settings.Totals.OccupiedOnHardDisk = 1;
  Settings.Totals.OccupiedOnDiskette = 1;
  Settings.Totals.TotalSize = 1234567;
  Settings.Totals.TotalOnDrive = 1245184;
  Settings.Totals.TotalOnHardDisk = 10485761;
  Settings.Totals.TotalOnDiskette = 10240;
  std::string expected =
      "\r12 Dateien gefunden.\r\n"
      "Summe der Gr\x94\xE1" "en aller Dateien     : 1234567 Byte = 1.18 MByte\r\n"
      "Die Dateien belegen                : 1245184 Byte = 1.19 MByte\r\n"
      "Die Dateien belegen auf Festplatte : 10485761 Byte = 10.0 MByte\r\n"
      "Die Dateien belegen auf Diskette   : 10240 Byte = 10.0 KByte\r\n";
  std::string out = Report();
  EXPECT_EQ(out, expected) << Visible(out);
}

TEST_F(ReportTest, FoundCountIsUnsigned) {
  // Above 2^31 - 1, so printing it as a signed 32-bit number would give a negative count.
  Settings.FoundCount = 3000000000u;
  EXPECT_EQ(Report(), "\r3000000000 Dateien gefunden.\r\n");
}

TEST_F(ReportTest, DisketteCountsAtAndPastEachFormatsSize) {
  const struct {
    // A pointer to member lets one loop switch on a different flag for each format.
    uint8_t TotalSettings::*Flag;
    int64_t Usable;
    const char* Label;
  } formats[] = {
      {&TotalSettings::Disk360, 362496, " 360KB-"},   {&TotalSettings::Disk720, 730112, " 720KB-"},
      {&TotalSettings::Disk800, 812032, " 800KB-"},   {&TotalSettings::Disk120, 1213952, " 1.2MB-"},
      {&TotalSettings::Disk144, 1457664, " 1.44MB-"}, {&TotalSettings::Disk172, 1745408, " 1.72MB-"},
  };
  for (const auto& f : formats) {
    // Clears the flag of the previous format, so that each report holds a single diskette line.
    ResetRunSettings();
    Settings.FoundCount = 2;
    Settings.Totals.*f.Flag = 1;
    const struct {
      int64_t Total;
      const char* Count;
    } totals[] = {{0, "0"}, {f.Usable, "1"}, {f.Usable + 1, "2"}, {3 * f.Usable, "3"}};
    for (const auto& t : totals) {
      Settings.Totals.TotalOnDiskette = t.Total;
      std::string expected = std::string("\r2 Dateien gefunden.\r\nDie Dateien belegen ") + t.Count +
                             f.Label + (t.Total == f.Usable ? "Diskette" : "Disketten") + ".\r\n";
      EXPECT_EQ(Report(), expected) << f.Label << " " << t.Total;
    }
  }
}

// The flags are set in another order than the lines appear in. 1457664 bytes are 4 x 362496 plus
// 7680, hence five 360KB diskettes; they need two of 1213952 and fit on one of 1745408.
TEST_F(ReportTest, DisketteLinesInTableOrder) {
  Settings.FoundCount = 1;
  Settings.Totals.Disk172 = Settings.Totals.Disk360 = Settings.Totals.Disk120 = 1;
  Settings.Totals.TotalOnDiskette = 1457664;
  std::string expected =
      "\r1 Datei gefunden.\r\n"
      "Die Datei belegt 5 360KB-Disketten.\r\n"
      "Die Datei belegt 2 1.2MB-Disketten.\r\n"
      "Die Datei belegt 1 1.72MB-Diskette.\r\n";
  EXPECT_EQ(Report(), expected);
}

TEST_F(ReportTest, PagerCountsTotalLinesButNotDisketteLines) {
  const std::string prompt = "Weiter mit beliebiger Taste...";
  Settings.Pager.PauseEachPage = 1;
  Settings.FoundCount = 2;
  Settings.Totals.SumSizes = 1;
  Settings.Totals.Disk360 = Settings.Totals.Disk720 = Settings.Totals.Disk800 = 1;
  Settings.Totals.TotalSize = 100;
  // Two counted lines fill the page: no prompt, as the diskette lines are
  // not counted.
  Settings.Pager.LinesOnPage = 22;
  std::string out = Report();
  EXPECT_EQ(out.find(prompt), std::string::npos) << Visible(out);
  EXPECT_EQ(Settings.Pager.LinesOnPage, 24);
  // One line more: the prompt follows the size line.
  Settings.Pager.LinesOnPage = 23;
  // The prompt waits for a key. The empty queue at the end shows that it took this one.
  Machine.Keys.push_back(0x1C0D);
  out = Report();
  std::string sizeLine = "Summe der Gr\x94\xE1" "en aller Dateien     : 100 Byte\r\n";
  EXPECT_NE(out.find(sizeLine + prompt + "Die Dateien belegen 0 360KB-Disketten."), std::string::npos)
      << Visible(out);
  EXPECT_TRUE(Machine.Keys.empty());
}

// The warning depends on the out-of-memory flag and not on the number of files found: it appears
// after a count of 0 and goes away once the flag is cleared.
TEST_F(ReportTest, IncompleteDuplicateListIsReported) {
  Settings.Duplicates.DuplicatesOnly = 1;
  Settings.Duplicates.DupOutOfMemory = 1;
  EXPECT_EQ(Report(),
            "\rKeine Dateien gefunden.\r\n"
            "Zu wenig Speicher: die Liste der doppelten Namen ist unvollst\x84" "ndig.\r\n");
  Settings.Duplicates.DupOutOfMemory = 0;
  EXPECT_EQ(Report(), "\rKeine Dateien gefunden.\r\n");
}

}  // namespace
