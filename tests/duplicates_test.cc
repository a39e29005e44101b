// The duplicate-name list and its index, driven the way entry processing
// drives it: one walk frame whose shared path buffer changes as the walk
// moves on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "search/duplicates.h"
#include "settings/run_settings.h"

namespace {

// Every lookup rewrites the same Path and the same Frame.Entry. A record that merely pointed at
// them, instead of keeping its own copies, would change with the next lookup and fail these tests.
class DuplicatesTest : public ::testing::Test {
 protected:
  // The machine is made current before the list is started, because the fake services reach their
  // state through the current pointer. The frame then borrows Path for the whole test.
  void SetUp() override {
    ResetRunSettings();
    fake::SetCurrent(&Machine);
    StartDuplicateList();
    Frame.DirectoryPath = &Path;
    Clear(Path);
  }
  // Machine dies with the fixture, so the global pointer to it must be dropped first.
  void TearDown() override { fake::SetCurrent(nullptr); }

  // Plays one step of the walk: fills the shared path and entry, then looks the name up. The
  // result is null for a name that was new or could not be recorded, otherwise the record of the
  // entry that first had it.
  DupRecord* LookUp(const std::string& directory, const std::string& name, int64_t size = 0,
                    uint8_t attributes = 0x20) {
    Assign(Path, directory.c_str());
    Assign(Frame.Entry.Name, name.c_str());
    Frame.Entry.Attributes = attributes;
    Frame.Entry.Size = size;
    Frame.Entry.Stamp = fake::Stamp(1994, 3, 5, 9, 5, 0);
    return LookUpName(Frame);
  }

  // Path and name are counted bytes, so the length and not a terminator decides where they end.
  static std::string PathOf(const DupRecord* r) {
    return std::string(reinterpret_cast<const char*>(r->DirectoryPath), r->DirectoryLength);
  }
  static std::string NameOf(const DupRecord* r) {
    return std::string(reinterpret_cast<const char*>(r->Name.Bytes), r->Name.Length);
  }

  // The names in list order, behind the empty first record.
  static std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (DupRecord* r = Settings.Duplicates.DupListHead->Next; r; r = r->Next) names.push_back(NameOf(r));
    return names;
  }

  fake::FakeMachine Machine;
  PathText Path;
  // The braces initialise the fields that SetUp and LookUp leave alone.
  WalkFrame Frame{};
};

// Count holds the finds after the first entry: 1 at the second README.TXT and 2 at the third. The
// record keeps the first entry's path, size and attributes, so size 99 and directory C:\DOC of the
// second leave no trace.
TEST_F(DuplicatesTest, FirstEntryIsRecordedLaterOnesFindIt) {
  EXPECT_EQ(LookUp("C:", "README.TXT", 512, 0x21), nullptr);
  EXPECT_EQ(LookUp("C:", "OTHER.TXT"), nullptr);
  DupRecord* second = LookUp("C:\\DOC", "README.TXT", 99);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Count, 1u);
  EXPECT_EQ(PathOf(second), "C:");
  EXPECT_EQ(NameOf(second), "README.TXT");
  EXPECT_EQ(second->Size, 512);
  EXPECT_EQ(second->Attributes, 0x21);
  EXPECT_EQ(second->Stamp, fake::Stamp(1994, 3, 5, 9, 5, 0));
  // A find also leaves the found record as the current one of the list.
  EXPECT_EQ(Settings.Duplicates.DupListCurrent, second);
  DupRecord* third = LookUp("D:\\X", "README.TXT");
  EXPECT_EQ(third, second);
  EXPECT_EQ(third->Count, 2u);
  // Names differ by every byte and by length.
  EXPECT_EQ(LookUp("C:", "README.TX"), nullptr);
  EXPECT_EQ(LookUp("C:", "README.TXU"), nullptr);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"README.TXT", "OTHER.TXT", "README.TX", "README.TXU"}));
}

// The attributes take no part in the comparison, and the record keeps 0x10 from the directory that
// came first.
TEST_F(DuplicatesTest, DirectoryAndFileOfOneNameAreDuplicates) {
  EXPECT_EQ(LookUp("C:", "DATA", 0, 0x10), nullptr);
  DupRecord* record = LookUp("C:\\SUB", "DATA", 10);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Attributes, 0x10);
}

TEST_F(DuplicatesTest, RecordKeepsItsWholePathAfterTheWalkMovesOn) {
  std::string deep = "C:\\A_LONG_DIRECTORY\\WITH\\MANY\\LEVELS\\BELOW\\THE\\ROOT";
  EXPECT_EQ(LookUp(deep, "ONE.TXT"), nullptr);
  EXPECT_EQ(LookUp(deep, "TWO.TXT"), nullptr);  // same directory: shares the copy
  EXPECT_EQ(LookUp("C:\\ELSEWHERE", "THREE.TXT"), nullptr);
  // The walk is back in the deep directory after another one, so this record must not end up with
  // the path stored last.
  EXPECT_EQ(LookUp(deep, "FOUR.TXT"), nullptr);
  // Writing over the shared buffer exposes a record that still refers to it.
  Assign(Path, "C:\\OVERWRITTEN\\BY\\THE\\WALKER\\LATER\\ON\\AND\\ON\\AND\\ON");
  EXPECT_EQ(PathOf(LookUp("E:", "ONE.TXT")), deep);
  EXPECT_EQ(PathOf(LookUp("E:", "TWO.TXT")), deep);
  EXPECT_EQ(PathOf(LookUp("E:", "THREE.TXT")), "C:\\ELSEWHERE");
  EXPECT_EQ(PathOf(LookUp("E:", "FOUR.TXT")), deep);
}

// The directory changes with every name, since i % 7 differs from one to the next. Name 49999
// therefore belongs to C:\D5, which is checked after the paths have changed many times.
TEST_F(DuplicatesTest, ManyNamesKeepTheirRecordsAndOrder) {
  const int kNames = 50000;
  auto name = [](int i) { return "F" + std::to_string(i) + ".DAT"; };
  std::vector<std::string> expected;
  for (int i = 0; i < kNames; ++i) {
    ASSERT_EQ(LookUp("C:\\D" + std::to_string(i % 7), name(i), i), nullptr) << i;
    expected.push_back(name(i));
  }
  // Going backwards in steps of three looks up a part of the names in an order unlike that of
  // recording, each just once, so Count must be 1.
  for (int i = kNames - 1; i >= 0; i -= 3) {
    DupRecord* r = LookUp("C:\\LATER", name(i));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->Size, i);
    EXPECT_EQ(PathOf(r), "C:\\D" + std::to_string(i % 7));
    EXPECT_EQ(r->Count, 1u);
  }
  // Finding a name neither moves nor adds a record.
  EXPECT_EQ(ListedNames(), expected);
  EXPECT_EQ(Settings.Duplicates.DupOutOfMemory, 0);
}

TEST_F(DuplicatesTest, RunningOutOfMemoryRecordsNothingMoreButKeepsWhatItHas) {
  Machine.MemoryLimit = 4096;
  int recorded = 0;
  // The bound of 10000 ends the loop should the memory flag never be set.
  while (!Settings.Duplicates.DupOutOfMemory && recorded < 10000) {
    EXPECT_EQ(LookUp("C:\\DIR" + std::to_string(recorded), "N" + std::to_string(recorded)), nullptr);
    // The lookup that runs out of memory returns null just like a recorded one; only the flag
    // tells them apart, so it is read before counting.
    if (!Settings.Duplicates.DupOutOfMemory) ++recorded;
  }
  ASSERT_EQ(Settings.Duplicates.DupOutOfMemory, 1);
  EXPECT_GT(recorded, 0);
  // The name that found no memory must not be left in the list half made.
  EXPECT_EQ(ListedNames().size(), size_t(recorded));
  // Names recorded before still find their records; a new name never does.
  for (int i = 0; i < recorded; ++i) {
    DupRecord* r = LookUp("D:", "N" + std::to_string(i));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(PathOf(r), "C:\\DIR" + std::to_string(i));
  }
  EXPECT_EQ(LookUp("D:", "NEW.TXT"), nullptr);
  // Looking up twice proves the point: had the first call recorded the name, this one would return
  // its record.
  EXPECT_EQ(LookUp("E:", "NEW.TXT"), nullptr);
  // A fresh list starts with a clean slate.
  Machine.MemoryLimit = -1;
  // A negative limit lifts the budget, and the new list must clear the flag, or NEW.TXT would
  // still go unrecorded.
  StartDuplicateList();
  EXPECT_EQ(Settings.Duplicates.DupOutOfMemory, 0);
  EXPECT_EQ(LookUp("C:", "NEW.TXT"), nullptr);
  EXPECT_NE(LookUp("D:", "NEW.TXT"), nullptr);
}

// The limit drops to 0 only after SetUp has started the list, so the empty first record exists and
// its Next can be read.
TEST_F(DuplicatesTest, NoMemoryAtAllIsHandled) {
  Machine.MemoryLimit = 0;
  EXPECT_EQ(LookUp("C:", "A.TXT"), nullptr);
  EXPECT_EQ(LookUp("D:", "A.TXT"), nullptr);
  EXPECT_EQ(Settings.Duplicates.DupOutOfMemory, 1);
  EXPECT_EQ(Settings.Duplicates.DupListHead->Next, nullptr);
}

}  // namespace
