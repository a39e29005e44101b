// The walk: directory order, both orders of a directory and its contents,
// the stop after the first find, and the progress line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "platform/limits.h"
#include "test_support.h"

using fake::FakeMachine;
using fake::Node;
using fake::RunLupor;
using testing_support::ListingLines;
using testing_support::Ops;
using testing_support::SearchStart;
using testing_support::Visible;
using Names = std::vector<std::string>;

namespace {

// C:\A.TXT, C:\SUB\B.TXT, C:\SUB\DEEP\C.TXT, C:\Z.TXT
void MakeNested(FakeMachine& m) {
  // SUB is added between the two files, so the lists show whether the walk finishes a directory
  // before it goes on to the next entry.
  Node& root = m.DriveOf('C').Root;
  root.File("A.TXT", "a");
  Node& sub = root.Dir("SUB");
  sub.File("B.TXT", "b");
  sub.Dir("DEEP").File("C.TXT", "c");
  root.File("Z.TXT", "z");
}

TEST(Walker, EntryBeforeItsContentsByDefault) {
  FakeMachine m;
  MakeNested(m);
  auto r = RunLupor(m, "/N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\A.TXT", "C:\\SUB", "C:\\SUB\\B.TXT", "C:\\SUB\\DEEP",
                                           "C:\\SUB\\DEEP\\C.TXT", "C:\\Z.TXT"}))
      << Visible(r.Output);
  // Directories count as found entries too: four files and two directories.
  EXPECT_EQ(r.ExitCode, 6);
  EXPECT_EQ(Ops(m, "findfirst"), (Names{"findfirst C:\\*.*", "findfirst C:\\SUB\\*.*",
                                        "findfirst C:\\SUB\\DEEP\\*.*"}));
  // A log entry of this kind would mean that a search was not closed by the end of the run.
  EXPECT_TRUE(Ops(m, "search left open").empty());
}

TEST(Walker, ContentsBeforeTheEntryWithErstsub) {
  FakeMachine m;
  MakeNested(m);
  auto r = RunLupor(m, "/N /ERSTSUB");
  // Each directory follows its own contents, so DEEP stands between C.TXT and SUB.
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\A.TXT", "C:\\SUB\\B.TXT", "C:\\SUB\\DEEP\\C.TXT",
                                           "C:\\SUB\\DEEP", "C:\\SUB", "C:\\Z.TXT"}));
  EXPECT_EQ(r.ExitCode, 6);
}

TEST(Walker, FirstRootEntryMayBeADirectoryOrTheLabel) {
  for (const char* order : {"/N", "/N /ERSTSUB"}) {
    FakeMachine m;
    Node& root = m.DriveOf('C').Root;
    // 0x12 is the directory bit 0x10 with the hidden bit 0x02; a hidden directory is listed and
    // entered like any other.
    root.Dir("HIDDEN", 0x12).File("IN.TXT", "x");
    root.File("OUT.TXT", "x");
    auto r = RunLupor(m, order);
    EXPECT_EQ(r.ExitCode, 3) << order << Visible(r.Output);
    // Index 0 is the search of the root, so index 1 shows that the walk entered the very first
    // entry.
    EXPECT_EQ(Ops(m, "findfirst")[1], "findfirst C:\\HIDDEN\\*.*") << order;
  }
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Label("MYDISK");
  root.File("OUT.TXT", "x");
  auto r = RunLupor(m, "/N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\MYDISK", "C:\\OUT.TXT"}));
}

// On FAT a volume label and a file or directory may share a name; each
// is an entry of its own and the walk goes on past both.
TEST(Walker, EntriesSharingANameAreAllWalked) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Label("GAMES");
  root.Dir("GAMES").File("DOOM.TXT", "x");
  root.File("README.TXT", "x");
  auto r = RunLupor(m, "/N");
  EXPECT_EQ(ListingLines(r.Output),
            (Names{"C:\\GAMES", "C:\\GAMES", "C:\\GAMES\\DOOM.TXT", "C:\\README.TXT"}))
      << Visible(r.Output);
  // The label, the directory and two files make four, although the label and the directory have
  // the same path.
  EXPECT_EQ(r.ExitCode, 4);
}

// A find next that reports an entry at the end of a directory but leaves
// the record as it was ends that directory's walk, in both orders.
TEST(Walker, FindNextThatRepeatsTheLastEntryEndsTheDirectory) {
  const Names entryFirst{"C:\\A.TXT", "C:\\SUB", "C:\\SUB\\B.TXT", "C:\\SUB\\DEEP", "C:\\SUB\\DEEP\\C.TXT",
                         "C:\\Z.TXT"};
  const Names contentsFirst{"C:\\A.TXT", "C:\\SUB\\B.TXT", "C:\\SUB\\DEEP\\C.TXT", "C:\\SUB\\DEEP",
                            "C:\\SUB", "C:\\Z.TXT"};
  for (const auto& [order, want] : {std::pair{"/N", entryFirst}, std::pair{"/N /ERSTSUB", contentsFirst}}) {
    FakeMachine m;
    m.FindNextRepeatsAtEnd = true;
    MakeNested(m);
    auto r = RunLupor(m, order);
    EXPECT_EQ(ListingLines(r.Output), want) << order << Visible(r.Output);
    // A count of six shows that the entry repeated at the end of each directory was not counted
    // again.
    EXPECT_EQ(r.ExitCode, 6) << order;
  }
}

TEST(Walker, StopAfterFirstStillWalksAFoundDirectory) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  Node& dir = root.Dir("DIR");
  dir.File("X.TXT", "x");
  dir.File("Y.TXT", "y");
  root.File("F.TXT", "f");
  auto r = RunLupor(m, "/N /1");
  // DIR is the first find in the root, and its contents are still walked up to a first find of
  // their own. X.TXT ends that, so neither Y.TXT nor F.TXT is listed.
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\DIR", "C:\\DIR\\X.TXT"}));
  EXPECT_EQ(r.ExitCode, 2);
}

TEST(Walker, StopAfterFirstCountsPerDrive) {
  FakeMachine m;
  m.DriveOf('C').Root.File("ONE.TXT", "1");
  m.DriveOf('C').Root.File("TWO.TXT", "2");
  m.AddDrive('D').File("THREE.TXT", "3");
  // The first find on C: ends the search of that drive only; D: still gets a first find of its
  // own.
  auto r = RunLupor(m, "C: D: /1 /N");
  EXPECT_EQ(ListingLines(r.Output), (Names{"C:\\ONE.TXT", "D:\\THREE.TXT"}));
}

TEST(Walker, ProgressLineRewritesThePathInPlace) {
  FakeMachine m;
  Node& root = m.DriveOf('C').Root;
  root.Dir("LONGDIR1");
  root.Dir("B");
  // A slash alone shows no columns, so no listing lines break up the progress output.
  auto r = RunLupor(m, "/");
  // C:\B is 7 characters shorter than C:\LONGDIR1, so 7 blanks wipe the rest of the longer path.
  // At the end 36 blanks clear the 25 characters of the prefix and the 11 of the longest path
  // written.
  std::string expected = SearchStart() + "C:\\" +                  // the root
                         "\rDurchsuche Verzeichnis : C:\\LONGDIR1" +  // a longer path
                         "\rDurchsuche Verzeichnis : C:\\B" + std::string(7, ' ') +  // blanks its tail
                         "\r" + std::string(36, ' ');                // blanked at the end
  ASSERT_GE(r.Output.size(), expected.size());
  EXPECT_EQ(Visible(r.Output.substr(0, expected.size())), Visible(expected));
  EXPECT_EQ(r.ExitCode, 2);
}

TEST(Walker, EmptyRootFindsNothing) {
  FakeMachine m;
  auto r = RunLupor(m, "/N");
  EXPECT_TRUE(ListingLines(r.Output).empty());
  EXPECT_EQ(r.ExitCode, 0);
}

TEST(Walker, PathTooLongForTheMachineIsPassedOverWhole) {
  // Directories nested until their path no longer fits; each name adds 13
  // characters ("\" and 12).
  FakeMachine m;
  Node* dir = &m.DriveOf('C').Root;
  std::string path = "C:";
  int fitting = 0;
  // A path of n levels has 2 + 13n characters. The limit lets the tree grow exactly two
  // directories past the capacity, so one that does not fit lies inside another, with BOTTOM.TXT
  // under both.
  for (int level = 0; path.size() + 13 <= kPathCapacity + 13 * 2; ++level) {
    dir = &dir->Dir("ABCDEFGH.IJK");
    path += "\\ABCDEFGH.IJK";
    if (path.size() <= kPathCapacity) fitting = level + 1;
  }
  dir->File("BOTTOM.TXT", "x");
  auto r = RunLupor(m, "/N");
  auto listed = ListingLines(r.Output);
  // The search of the last fitting directory still reports the one below it. That one is listed
  // but not entered, so the second directory that does not fit and BOTTOM.TXT stay out.
  ASSERT_EQ(listed.size(), size_t(fitting) + 1) << "the first directory that does not fit is still listed";
  EXPECT_GT(listed.back().size(), kPathCapacity);
  EXPECT_EQ(listed.back().find("BOTTOM"), std::string::npos);
  EXPECT_EQ(Ops(m, "findfirst").size(), size_t(fitting) + 1) << "the root and every directory that fits";
  // The 4 extra characters are the \*.* behind a directory path that may itself use the full
  // capacity.
  for (const auto& op : Ops(m, "findfirst"))
    EXPECT_LE(op.size() - std::string("findfirst ").size(), kPathCapacity + 4) << op.size();
}

}  // namespace
