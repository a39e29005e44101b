// The host platform's DOS services on temporary trees: drives, the 8.3
// view, which entries exist, attributes, stamps, files, and the faults a
// real file system brings (files that vanish, unreadable directories,
// names that are not UTF-8, garbage in the extended attribute, huge and
// deep directories, paths longer than PATH_MAX).
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "platform/dos_services.h"
#include "platform/posix/drives.h"
#include "platform/posix/mounts.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/stamps.h"

namespace {

using hosttest::TempTree;

// One search entry copied out of the DirEntry that the search reuses, so that a whole listing can
// be kept and compared after the search has moved on or closed. List fills it after completing the
// entry; the tests then compare names, attributes, stamps and sizes without touching the search
// again.
struct Listed {
  std::string Name;
  uint8_t Attributes;
  PackedStamp Stamp;
  int64_t Size;
};

// Every entry of a search, completed.
std::vector<Listed> List(const std::string& pattern, uint8_t mask = kFindAllEntries) {
  // The mask defaults to kFindAllEntries, so hidden entries and directories appear unless a test
  // passes its own mask. A first search that finds nothing gives an empty vector, the same result
  // as a directory that does not exist.
  std::vector<Listed> out;
  DirEntry entry;
  bool more = DosFindFirst(SpanOf(pattern.c_str()), mask, entry);
  while (more) {
    // Completion has to come before the copy, because size, stamp and attributes are settled here
    // and not by the search call: an entry whose file has vanished in between gets its substitute
    // values at this step.
    DosCompleteEntry(entry, kCompleteAttributes);
    // The name is counted bytes, so its length is passed along instead of relying on a terminating
    // zero.
    out.push_back({std::string(reinterpret_cast<const char*>(entry.Name.Bytes), entry.Name.Length),
                   entry.Attributes, entry.Stamp, entry.Size});
    more = DosFindNext(entry);
  }
  // The close also runs when the first search found nothing; the services allow that, and the
  // tests on empty and missing directories do the same.
  DosFindClose(entry);
  return out;
}

// Keeps the order of the listing and any duplicates. Both matter to callers: some compare with the
// host's order, and the test with ten thousand entries counts distinct names against this vector.
std::vector<std::string> Names(const std::vector<Listed>& listed) {
  std::vector<std::string> names;
  for (const Listed& l : listed) names.push_back(l.Name);
  return names;
}

// Reads a whole file through the DOS services. A refused open gives a marker text instead of a
// test failure, so a caller can expect content or refusal with the same comparison; an empty file
// gives an empty string, which stays distinct from the marker.
std::string Read(const std::string& dosPath) {
  FileHandle file = DosOpen(SpanOf(dosPath.c_str()), kOpenRead);
  if (file < 0) return "<cannot open>";
  std::string content;
  uint8_t buffer[4096];
  int32_t n;
  while ((n = DosRead(file, buffer, sizeof buffer)) > 0) content.append(reinterpret_cast<char*>(buffer), size_t(n));
  DosClose(file);
  return content;
}

// Host names of a directory in the host's listing order.
std::vector<std::string> HostOrder(const std::string& path) {
  // The names come unsorted, just as readdir gives them, because that order is what the DOS
  // listing is expected to follow. The dot entries are left out, since a drive's root shows none.
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  return names;
}

// Gives each test a fresh temporary tree as drive C:. The drive table and the working directory
// belong to the process and not to the fixture object, so SetUp sets both again, and a test may
// call Mount once more to replace the table.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree.Root().empty());
    // The working directory must be set before the drives, because SetUpDrives derives the current
    // drive and directory from it. Being outside the tree, C: starts without a current directory,
    // so relative paths fail until a test changes to one.
    ASSERT_EQ(chdir("/"), 0);
    Mount("C=" + tree.Root());
  }
  // A failed assertion in here leaves this helper alone; the calling test is marked as failed but
  // runs on.
  void Mount(const std::string& table) {
    std::string error;
    ASSERT_TRUE(SetUpDrives(table.c_str(), error)) << error;
  }
  TempTree tree;
};

TEST_F(Services, ListsInHostOrderWithDotsFirstBelowTheRoot) {
  tree.Dir("sub");
  for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"}) {
    tree.File(name);
    tree.File(std::string("sub/") + name);
  }
  std::vector<std::string> expected;
  for (const std::string& n : HostOrder(tree.Root())) {
    // Upper case alone gives the DOS name here because these names already fit 8.3; a longer name
    // would need a shortened form with a numeric tail.
    std::string upper = n;
    for (char& c : upper) c = char(toupper(c));
    expected.push_back(upper);
  }
  EXPECT_EQ(Names(List("C:\\*.*")), expected);
  std::vector<std::string> below = Names(List("C:\\SUB\\*.*"));
  // Seven entries are the two dots plus the five files. The root listing above must match the host
  // names exactly, which also shows that a root has no dot entries.
  ASSERT_EQ(below.size(), 7u);
  EXPECT_EQ(below[0], ".");
  EXPECT_EQ(below[1], "..");
}

// Puts one entry of each kind into the root and checks which of them exist for DOS: regular files,
// directories and links that lead to either. A broken link, a FIFO, a socket and a device must
// neither be listed nor, where tried, be opened.
TEST_F(Services, ShowsFilesDirectoriesAndLinksToThemOnly) {
  tree.File("file.txt", "abc");
  tree.Dir("dir");
  tree.Link("tofile", "file.txt");
  tree.Link("todir", "dir");
  tree.Link("broken", "nowhere");
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socketPath = tree.Path("sock");
  // Copying one byte less than the array leaves the last byte zero from the initialisation above,
  // so the socket path stays terminated.
  strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Making a device node needs privileges, so a failure here merely drops the open check for it
  // further down.
  bool device = mknod(tree.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<Listed> listed = List("C:\\*.*");
  close(s);
  std::set<std::string> names;
  for (const Listed& l : listed) names.insert(l.Name);
  EXPECT_EQ(names, (std::set<std::string>{"FILE.TXT", "DIR", "TOFILE", "TODIR"}));
  for (const Listed& l : listed) {
    if (l.Name == "TOFILE") {
      // The size is that of the target, the three bytes of "abc", and not the eight bytes of the
      // link's own text "file.txt".
      EXPECT_EQ(l.Size, 3);
    }
    if (l.Name == "TODIR") {
      EXPECT_EQ(l.Attributes, kAttrDirectory);
    }
  }
  // On the host, opening a FIFO for reading waits for a writer, so the refusal must come without
  // such an open; otherwise the test would hang here.
  EXPECT_LT(DosOpen(SpanOf("C:\\FIFO"), kOpenRead), 0);
  EXPECT_LT(DosOpen(SpanOf("C:\\BROKEN"), kOpenRead), 0);
  if (device) {
    EXPECT_LT(DosOpen(SpanOf("C:\\NULL"), kOpenRead), 0);
  }
  EXPECT_EQ(Read("C:\\TOFILE"), "abc");
}

TEST_F(Services, LinkLoopIsAnEmptyDirectory) {
  tree.Dir("a");
  tree.File("a/x.txt");
  tree.Link("a/loop", "..");
  tree.Link("a/self", ".");
  // LOOP leads to the parent of A and SELF to A itself. Listing their contents would let a walk go
  // round through A\LOOP\A\LOOP without end, so a link back to a directory on its own path shows
  // the dots and nothing more.
  EXPECT_EQ(Names(List("C:\\A\\LOOP\\*.*")), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(Names(List("C:\\A\\SELF\\*.*")), (std::vector<std::string>{".", ".."}));
  std::set<std::string> inA;
  for (const std::string& n : Names(List("C:\\A\\*.*"))) inA.insert(n);
  // The links themselves stay visible in their directory; it is what lies below them that is cut
  // off.
  EXPECT_EQ(inA, (std::set<std::string>{".", "..", "X.TXT", "LOOP", "SELF"}));
}

TEST_F(Services, KernelFileSystemsAreEmptyDirectories) {
  struct statfs info;
  if (statfs("/proc", &info) != 0 || info.f_type != 0x9fa0) GTEST_SKIP() << "no proc file system at /proc";
  // Replaces the fixture's table so that C: is the host's root and /proc lies below a drive.
  Mount("C=/");
  std::vector<std::string> names = Names(List("C:\\PROC\\*.*"));
  EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
  std::vector<std::string> root = Names(List("C:\\*.*"));
  // The directory is still shown in its parent; a walk can enter it and finds nothing there.
  EXPECT_NE(std::find(root.begin(), root.end(), "PROC"), root.end());
}

TEST_F(Services, FindNextAtTheEndLeavesTheEntryExactlyAsItWas) {
  tree.File("only.txt");
  DirEntry entry;
  ASSERT_TRUE(DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry));
  DosCompleteEntry(entry, kCompleteAttributes);
  // The copy is compared byte by byte with the entry after the failed calls: the end of a search
  // must not clear or half fill it, so a caller can go on using the last entry found.
  DirEntry before = entry;
  EXPECT_FALSE(DosFindNext(entry));
  EXPECT_EQ(memcmp(&before, &entry, sizeof entry), 0);
  EXPECT_FALSE(DosFindNext(entry));
  EXPECT_EQ(memcmp(&before, &entry, sizeof entry), 0);
  DosFindClose(entry);
  // A further call after the close must report the end again instead of reaching into a search
  // that is gone.
  EXPECT_FALSE(DosFindNext(entry));
}

TEST_F(Services, FindFirstOfNothingLeavesTheEntryAndCloses) {
  DirEntry entry;
  // A recognisable pattern shows whether a failed search writes into the entry. The 32-bit length
  // below must still read 0x5A5A5A5A, four untouched bytes.
  memset(&entry, 0x5A, sizeof entry);
  EXPECT_FALSE(DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry));
  EXPECT_EQ(entry.Name.Length, 0x5A5A5A5Au);
  DosFindClose(entry);
  EXPECT_FALSE(DosFindFirst(SpanOf("C:\\MISSING\\*.*"), kFindAllEntries, entry));
  DosFindClose(entry);
}

TEST_F(Services, ManySearchesOpenAndClosed) {
  tree.File("a.txt");
  for (int round = 0; round < 3; ++round) {
    // Five hundred searches are open at the same time, and three rounds make 1500 in all. If a
    // close did not give back what its search holds, the later rounds would add to the earlier
    // ones and could run into a limit.
    std::vector<DirEntry> entries(500);
    for (DirEntry& e : entries) ASSERT_TRUE(DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, e));
    for (DirEntry& e : entries) DosFindClose(e);
  }
}

TEST_F(Services, MasksAndAttributeMasksActAsOnDos) {
  tree.File("a.txt");
  tree.File("b.doc");
  tree.File(".hidden");
  tree.Dir("dir");
  EXPECT_EQ(Names(List("C:\\*.TXT")), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(Names(List("C:\\?.DOC")), (std::vector<std::string>{"B.DOC"}));
  std::set<std::string> plain;
  // With a mask of 0 the directory and the hidden dot file drop out, while A.TXT and B.DOC stay
  // although they carry the archive bit: that bit does not keep an entry out of a search.
  for (const std::string& n : Names(List("C:\\*.*", 0))) plain.insert(n);
  EXPECT_EQ(plain, (std::set<std::string>{"A.TXT", "B.DOC"}));
}

TEST_F(Services, AFileThatVanishesAfterListingIsNotOpened) {
  tree.File("gone.txt", "data");
  DirEntry entry;
  ASSERT_TRUE(DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry));
  ASSERT_EQ(unlink(tree.Path("gone.txt").c_str()), 0);
  DosCompleteEntry(entry, kCompleteAttributes);
  // The entry was listed before the file went away, so completion finds nothing to read. It must
  // then put in fixed values, size 0, the earliest stamp and the archive bit alone, rather than
  // leave what the entry held before.
  EXPECT_EQ(entry.Size, 0);
  EXPECT_EQ(entry.Stamp, kEarliestStamp);
  EXPECT_EQ(entry.Attributes, kAttrArchive);
  DosFindClose(entry);
  uint8_t attributes;
  EXPECT_LT(DosOpen(SpanOf("C:\\GONE.TXT"), kOpenRead), 0);
  EXPECT_FALSE(DosGetAttributes(SpanOf("C:\\GONE.TXT"), attributes));
  EXPECT_FALSE(DosSetAttributes(SpanOf("C:\\GONE.TXT"), 0x21));
}

// The open descriptors of the process.
size_t OpenDescriptors() {
  // The number includes the dot entries and the descriptor that opendir itself uses. These are the
  // same at each call, so two counts can be compared, but a single one is not the exact number of
  // open files.
  size_t count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

// A content search completes an entry for reading and opens it by the path
// of its directory and name; the completion may open the file already.
// What is read must be the file's, whatever happened to the entry since the
// listing, and a descriptor opened for a read that never comes is closed.
TEST_F(Services, ACompletionForReadingHandsTheFileToTheOpen) {
  tree.Dir("sub");
  tree.File("sub/plain.txt", "plain bytes");
  tree.File("sub/target.txt", "target bytes");
  tree.Link("sub/link.txt", tree.Path("sub/target.txt"));
  tree.File("sub/fifo.txt", "soon a FIFO");
  tree.File("sub/swapped.txt", "soon a link");
  tree.File("sub/unread.txt", "never opened");
  DirEntry entry;
  ASSERT_TRUE(DosFindFirst(SpanOf("C:\\SUB\\*.*"), kFindAllEntries, entry));  // the tables are cached
  DosFindClose(entry);
  // Counted after the first search, so that whatever the cached tables keep open is already part
  // of the baseline and the comparison at the end sees only what the completions and opens left
  // behind.
  size_t before = OpenDescriptors();
  struct Case {
    const char* Name;
    std::string Expected;
  };
  std::vector<Case> cases = {{"PLAIN.TXT", "plain bytes"},     {"LINK.TXT", "target bytes"},
                             {"FIFO.TXT", "<cannot open>"},    {"SWAPPED.TXT", "target bytes"},
                             {"UNREAD.TXT", ""},               {"TARGET.TXT", "target bytes"}};
  ASSERT_TRUE(DosFindFirst(SpanOf("C:\\SUB\\*.*"), kFindAllEntries, entry));
  // Listed; now some entries change behind the listing's back.
  ASSERT_EQ(unlink(tree.Path("sub/fifo.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Path("sub/fifo.txt").c_str(), 0644), 0);
  ASSERT_EQ(unlink(tree.Path("sub/swapped.txt").c_str()), 0);
  // The listing still holds swapped.txt as a plain file, while the name now leads to target.txt.
  // The open must deliver the target's bytes and not trust the kind it saw when listing.
  ASSERT_EQ(symlink(tree.Path("sub/target.txt").c_str(), tree.Path("sub/swapped.txt").c_str()), 0);
  std::set<std::string> seen;
  do {
    std::string name(reinterpret_cast<const char*>(entry.Name.Bytes), entry.Name.Length);
    if (name == "." || name == "..") continue;
    DosCompleteEntry(entry, kCompleteForReading);
    seen.insert(name);
    // In a do-while loop, continue jumps to the condition, so the search still moves on to the
    // next entry.
    if (name == "UNREAD.TXT") continue;  // completed for a read that does not come
    auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return name == c.Name; });
    ASSERT_NE(it, cases.end()) << name;
    EXPECT_EQ(Read("C:\\SUB\\" + name), it->Expected) << name;
  } while (DosFindNext(entry));
  DosFindClose(entry);
  // Guards against a pass by omission: the loop checks the entries it meets, and this makes sure
  // that all six were met.
  EXPECT_EQ(seen.size(), cases.size());
  // UNREAD.TXT was completed but never opened, so any descriptor opened early for it must be
  // closed again by the time the search is.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Services, AFileReplacedByAFifoIsNotOpened) {
  tree.File("pipe.txt", "data");
  uint8_t attributes;
  ASSERT_TRUE(DosGetAttributes(SpanOf("C:\\PIPE.TXT"), attributes));  // the table is read now
  ASSERT_EQ(unlink(tree.Path("pipe.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Path("pipe.txt").c_str(), 0644), 0);
  // The cached table still calls the name a regular file, so the kind has to be checked again when
  // opening. A plain open of a FIFO without a writer would wait for one.
  EXPECT_LT(DosOpen(SpanOf("C:\\PIPE.TXT"), kOpenRead), 0);  // and does not block
}

TEST_F(Services, AnUnreadableDirectoryIsShownAndYieldsNothing) {
  tree.Dir("locked");
  tree.File("locked/secret.txt", "x");
  // With mode 0711 other users may pass through the directory but not list it; the root gets 0755
  // below so that nobody can reach it at all.
  ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0711), 0);
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  // Root reads every directory; the check runs as nobody in a child.
  pid_t child = fork();
  // The child reports by exit code, a different one for each check, since its gtest results would
  // not reach the parent. It leaves by _exit so that the clean-up of the tree stays with the
  // parent. The group is dropped before the user, because afterwards the right to change it is
  // gone.
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string error;
    if (!SetUpDrives(("C=" + tree.Root()).c_str(), error)) _exit(3);
    std::vector<Listed> root = List("C:\\*.*");
    if (root.size() != 1 || root[0].Name != "LOCKED" || root[0].Attributes != kAttrDirectory) _exit(4);
    // Not even the dot entries appear here, unlike in a directory cut off as a link loop or kernel
    // file system, which lists both.
    if (!List("C:\\LOCKED\\*.*").empty()) _exit(5);
    if (DosOpen(SpanOf("C:\\LOCKED\\SECRET.TXT"), kOpenRead) >= 0) _exit(6);
    _exit(0);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

TEST_F(Services, NamesThatAreNotUtf8AreReachable) {
  tree.File("\xff\xfe.txt", "bytes");
  tree.File("ok\xe9.txt", "latin1");
  std::set<std::string> names;
  for (const std::string& n : Names(List("C:\\*.*"))) names.insert(n);
  // Each byte that is no valid UTF-8 becomes an underscore, and the changed name gets a numeric
  // tail: two bad bytes give __~1, and "ok" with one gives OK_~1. The reads below show that such a
  // name leads back to the host file.
  EXPECT_EQ(names, (std::set<std::string>{"__~1.TXT", "OK_~1.TXT"}));
  EXPECT_EQ(Read("C:\\__~1.TXT"), "bytes");
  EXPECT_EQ(Read("c:\\ok_~1.txt"), "latin1");
}

TEST_F(Services, PathsResolveCaseInsensitivelyAndRelatively) {
  tree.Dir("Sub Dir");
  tree.File("Sub Dir/Read Me.txt", "hello");
  tree.File("LongFileName.text", "long");
  // Short names drop blanks and keep six characters before the tail: "Sub Dir" becomes SUBDIR~1
  // and "Read Me.txt" README~1.TXT. "LongFileName.text" becomes LONGFI~1.TEX, its extension cut to
  // three letters.
  EXPECT_EQ(Read("c:\\subdir~1\\readme~1.txt"), "hello");
  EXPECT_EQ(Read("C:\\SUBDIR~1\\..\\SUBDIR~1\\.\\README~1.TXT"), "hello");
  EXPECT_EQ(Read("C:\\LONGFI~1.TEX"), "long");
  // The fixture starts outside the drive, so this change is what gives C: a current directory; the
  // three relative reads below depend on it.
  EXPECT_TRUE(DosChangeDirectory(SpanOf("C:\\SUBDIR~1")));
  // Drive 0 means the current drive. The text comes back without drive letter or leading
  // backslash, so the root is an empty text.
  PathText current;
  ASSERT_TRUE(DosCurrentDirectory(0, current));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(current.Bytes), current.Length), "SUBDIR~1");
  EXPECT_EQ(Read("README~1.TXT"), "hello");
  EXPECT_EQ(Read("C:README~1.TXT"), "hello");
  EXPECT_EQ(Read("..\\LONGFI~1.TEX"), "long");
  EXPECT_FALSE(DosChangeDirectory(SpanOf("C:\\NOTHERE")));
  EXPECT_FALSE(DosChangeDirectory(SpanOf("C:\\LONGFI~1.TEX")));
  // An open takes one name, not a mask; wildcards are refused and not matched against the first
  // file.
  EXPECT_EQ(Read("C:\\*.*"), "<cannot open>");
}

// Containers entered: every service that takes a path reaches the volume
// of containers for a path through one, a change of directory included,
// and paths relative to a current directory inside one; before, the
// container is a file. Entering is for good, so the case runs in a child.
TEST_F(Services, PathsThroughAnEnteredContainer) {
  tree.Dir("disks");
  std::string zip = tree.Path("disks/game.zip");
  std::string make = "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                     "z.writestr(\"member.txt\", \"inside\"); z.close()' " + zip;
  ASSERT_EQ(system(make.c_str()), 0);
  // Runs in the forked child of the exit test below. Failures are gathered as text instead of
  // ending the run at the first, so one run names everything that went wrong on standard error,
  // and the exit code tells whether anything did.
  auto child = [&] {
    std::string failed;
    auto check = [&](bool ok, const char* what) {
      if (!ok) failed += std::string(what) + "; ";
    };
    uint8_t attributes = 0;
    check(!DosChangeDirectory(SpanOf("C:\\DISKS\\GAME.ZIP")), "a change of directory before");
    check(!DosGetAttributes(SpanOf("C:\\DISKS\\GAME.ZIP\\MEMBER.TXT"), attributes), "attributes before");
    check(Read("C:\\DISKS\\GAME.ZIP\\MEMBER.TXT") == "<cannot open>", "an open before");
    check(DosEnterContainers(), "entering");
    check(DosGetAttributes(SpanOf("C:\\DISKS\\GAME.ZIP\\MEMBER.TXT"), attributes) && !(attributes & kAttrDirectory),
          "attributes");
    // Even once entered, the container keeps a file's attributes, without the directory bit,
    // although a change of directory into it now succeeds.
    check(DosGetAttributes(SpanOf("C:\\DISKS\\GAME.ZIP"), attributes) && !(attributes & kAttrDirectory),
          "the container's own attributes");
    check(Read("C:\\DISKS\\GAME.ZIP\\MEMBER.TXT") == "inside", "an open");
    // Members can be read, but creating a file inside the container is refused.
    check(DosCreate(SpanOf("C:\\DISKS\\GAME.ZIP\\NEW.TXT")) < 0, "a create");
    check(!DosChangeDirectory(SpanOf("C:\\DISKS\\GAME.ZIP\\MEMBER.TXT")), "a change into a member");
    check(DosChangeDirectory(SpanOf("C:\\DISKS\\GAME.ZIP")), "a change of directory");
    check(Read("MEMBER.TXT") == "inside", "an open relative to it");
    // From inside the container, the parent is the host directory DISKS, so this path leaves the
    // container and enters it again.
    check(Read("..\\GAME.ZIP\\MEMBER.TXT") == "inside", "an open through its parent");
    fprintf(stderr, "%s", failed.c_str());
    _exit(failed.empty() ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Services, DrivesAndTheWorkingDirectory) {
  tree.Dir("d");
  tree.Dir("d/inner");
  ASSERT_EQ(chdir(tree.Path("d/inner").c_str()), 0);
  Mount("C=/;E=" + tree.Path("d"));
  // Both drives contain the working directory, C: as the host's root and E: as the directory d,
  // and the nearer root wins. DosCurrentDrive and DosSelectDrive count from 0 for A:, so E: is 4.
  EXPECT_EQ(DosCurrentDrive(), 4);
  PathText current;
  ASSERT_TRUE(DosCurrentDirectory(0, current));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(current.Bytes), current.Length), "INNER");
  // DosCurrentDirectory counts from 1 for A:, with 0 for the current drive: 3 is C:, which stands
  // at its root and gives an empty text, and 4 is D:, which is not in the table.
  ASSERT_TRUE(DosCurrentDirectory(3, current));
  EXPECT_EQ(current.Length, 0u);
  EXPECT_FALSE(DosCurrentDirectory(4, current));
  DosSelectDrive(2);
  EXPECT_EQ(DosCurrentDrive(), 2);
  // Selecting a letter without a drive, here B:, is ignored and the current drive stays.
  DosSelectDrive(1);
  EXPECT_EQ(DosCurrentDrive(), 2);
  DosSelectDrive(4);
  EXPECT_EQ(DosCurrentDrive(), 4);
  uint8_t sectors = 0;
  uint16_t bytes = 0;
  ASSERT_TRUE(DosAllocationInfo(0, sectors, bytes));
  struct statvfs info;
  statvfs(tree.Root().c_str(), &info);
  EXPECT_EQ(bytes, 512);
  // The block size is expressed in sectors of 512 bytes and capped at 128: a block of 4096 bytes
  // gives 8 sectors, and a block of 128 KiB gives 128 instead of 256, which would not fit the
  // 8-bit result.
  EXPECT_EQ(sectors, std::min<unsigned long>(128, info.f_bsize / 512));
  EXPECT_FALSE(DosAllocationInfo(1, sectors, bytes));
  // Outside every drive: the lowest letter, and no drive has a current
  // directory (no root stands in for it) until one is changed to.
  ASSERT_EQ(chdir("/"), 0);
  Mount("F=" + tree.Path("d") + ";E=" + tree.Path("d/inner"));
  EXPECT_EQ(DosCurrentDrive(), 4);
  EXPECT_FALSE(DosCurrentDirectory(0, current));
  EXPECT_FALSE(DosCurrentDirectory(6, current));
  EXPECT_EQ(DosOpen(SpanOf("X.TXT"), kOpenRead), -1) << "a relative path has nothing to start from";
  // Changing to a root counts as having a current directory, so E: has one from here on, while F:
  // still has none.
  EXPECT_TRUE(DosChangeDirectory(SpanOf("E:\\")));
  EXPECT_TRUE(DosCurrentDirectory(0, current));
  EXPECT_FALSE(DosCurrentDirectory(6, current));
  ASSERT_EQ(chdir("/"), 0);
}

struct TableCase {
  const char* Table;
  bool Valid;
};

class DriveTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DriveTable, IsReadOrRefused) {
  std::string error;
  bool valid = SetUpDrives(GetParam().Table, error);
  EXPECT_EQ(valid, GetParam().Valid) << GetParam().Table << ": " << error;
  // A refused table must also come with a reason, so that the user can be told what is wrong with
  // it.
  if (!valid) {
    EXPECT_FALSE(error.empty());
  }
}

// The table wants single letters in either case, each used once, with an absolute path to an
// existing directory. Empty parts between semicolons are skipped, but at least one drive must
// remain; /etc/passwd is refused because it is a file.
INSTANTIATE_TEST_SUITE_P(Table, DriveTable,
                         ::testing::Values(TableCase{"C=/", true}, TableCase{"c=/tmp", true},
                                           TableCase{"C=/;;D=/tmp;", true}, TableCase{"", false},
                                           TableCase{";", false}, TableCase{"C", false},
                                           TableCase{"1=/tmp", false}, TableCase{"CD=/tmp", false},
                                           TableCase{"C=tmp", false}, TableCase{"C=", false},
                                           TableCase{"C=/;C=/tmp", false},
                                           TableCase{"C=/nonexistent-lupor-root", false},
                                           TableCase{"C=/etc/passwd", false}));

TEST_F(Services, AttributesLiveInTheExtendedAttributeAndTheMode) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  std::string file = tree.File("f.txt", "x");
  std::string dir = tree.Dir("d");
  uint8_t attributes = 0;
  ASSERT_TRUE(DosGetAttributes(SpanOf("C:\\F.TXT"), attributes));
  EXPECT_EQ(attributes, 0x20);
  EXPECT_EQ(hosttest::DosAttrib(file), "<none>");  // reading writes nothing

  // 0x27 is archive, system, hidden and read-only together. The extended attribute takes the whole
  // value, while the read-only bit is also carried out in the mode by removing every write bit,
  // which leaves 0444.
  ASSERT_TRUE(DosSetAttributes(SpanOf("C:\\F.TXT"), 0x27));
  EXPECT_EQ(hosttest::DosAttrib(file), "0x27");
  struct stat info;
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  ASSERT_TRUE(DosGetAttributes(SpanOf("C:\\F.TXT"), attributes));
  EXPECT_EQ(attributes, 0x27);
  // Must fail for root as well, whom the host would let write in spite of the mode, so the refusal
  // has to come from the read-only attribute.
  EXPECT_LT(DosOpen(SpanOf("C:\\F.TXT"), kOpenReadWrite), 0);
  EXPECT_EQ(Read("C:\\F.TXT"), "x");

  ASSERT_TRUE(DosSetAttributes(SpanOf("C:\\F.TXT"), 0x20));
  EXPECT_EQ(hosttest::DosAttrib(file), "0x20");
  stat(file.c_str(), &info);
  // The mask can be read only by setting it, so the second call puts the old one back at once.
  mode_t mask = umask(0);
  umask(mask);
  // Removing the read-only bit gives the write bits a new file would get, and keeps reading
  // allowed for everyone. A mask of 022 makes 0644, and so does 077: 0600 with 0444 added.
  EXPECT_EQ(info.st_mode & 0777, (0666u & ~mask) | 0444u);

  // The directory and volume bits never change.
  EXPECT_FALSE(DosSetAttributes(SpanOf("C:\\F.TXT"), 0x30));
  EXPECT_FALSE(DosSetAttributes(SpanOf("C:\\F.TXT"), 0x28));
  EXPECT_FALSE(DosSetAttributes(SpanOf("C:\\D"), 0x02));
  EXPECT_EQ(hosttest::DosAttrib(file), "0x20");
  // Accepted because the directory bit 0x10 is part of the value; the call above with 0x02 alone
  // would have taken it away and was refused.
  ASSERT_TRUE(DosSetAttributes(SpanOf("C:\\D"), 0x12));
  EXPECT_EQ(hosttest::DosAttrib(dir), "0x12");
  ASSERT_TRUE(DosGetAttributes(SpanOf("C:\\D"), attributes));
  EXPECT_EQ(attributes, 0x12);
  // A drive's root has no entry of its own in any directory, so it has no attributes to report.
  EXPECT_FALSE(DosGetAttributes(SpanOf("C:\\"), attributes));
}

TEST_F(Services, DotFilesAreHiddenUntilTheExtendedAttributeSaysOtherwise) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  std::string file = tree.File(".profile");
  std::vector<Listed> listed = List("C:\\*.*");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Name, "PROFIL~1");
  // The hidden bit is derived from the leading dot, as nothing is stored yet. The dot is dropped
  // from the short name, and the seven letters of "profile" are cut to six plus the tail.
  EXPECT_EQ(listed[0].Attributes, 0x22);
  ASSERT_TRUE(DosSetAttributes(SpanOf("C:\\PROFIL~1"), 0x22));
  EXPECT_EQ(hosttest::DosAttrib(file), "<none>");  // nothing changed, nothing written
  ASSERT_TRUE(DosSetAttributes(SpanOf("C:\\PROFIL~1"), 0x20));
  // 0x20 differs from what the dot implies, so it must be stored explicitly; otherwise the next
  // listing would show the file as hidden again.
  EXPECT_EQ(hosttest::DosAttrib(file), "0x20");
  EXPECT_EQ(List("C:\\*.*")[0].Attributes, 0x20);
}

TEST_F(Services, GarbageInTheExtendedAttributeCountsAsNone) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  // Values that do not parse fall back to the plain file's 0x20; "0x2G" is refused whole and not
  // read as far as its first digit. The explicit lengths keep the zero bytes inside the strings.
  // The read-only bit comes from the mode and not from the value: 0x23 on a writable file shows as
  // 0x22.
  struct Case {
    std::string Value;
    uint8_t Attributes;
  } cases[] = {{"garbage", 0x20}, {"\"", 0x20}, {"0x", 0x20}, {"0x2G", 0x20},
               {std::string("\xff\x00\x01", 3), 0x20}, {std::string(300, 'x'), 0x20},
               {std::string("0x26\0", 5), 0x26}, {std::string("0x23\0\3\0\3\0\0\0\x11\0\0\0", 15), 0x22},
               // Longer than the first buffer of the read: read again whole.
               {std::string("0x22\0", 5) + std::string(400, 'x'), 0x22}};
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(i++) + ".txt";
    hosttest::SetDosAttrib(tree.File(name), c.Value);
  }
  std::vector<Listed> listed = List("C:\\*.*");
  ASSERT_EQ(listed.size(), sizeof cases / sizeof cases[0]);
  for (const Listed& l : listed) {
    // The listing follows the host's order and not that of the cases, so the digit in the name, F0
    // to F8, leads back to the case. One digit is read, which limits the table to ten cases.
    int index = l.Name[1] - '0';
    EXPECT_EQ(l.Attributes, cases[index].Attributes) << l.Name;
  }
}

// Runs `check` in a child process as the user nobody; its exit code is
// returned (0: every check held).
int AsNobody(int (*check)(const std::string&), const std::string& root) {
  // The check must be a plain function or a lambda without captures. Its own codes should stay
  // below 100, since 100 and 101 mean that changing the user or setting up the drives failed, and
  // -1 that the child did not end normally.
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    std::string error;
    if (!SetUpDrives(("C=" + root).c_str(), error)) _exit(101);
    _exit(check(root));
  }
  int status;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(Services, ARefusedChangeChangesNothing) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  // Someone else's file that nobody may write but not chmod: the extended
  // attribute goes on, the mode is refused, and the extended attribute must
  // come off again.
  std::string shared = tree.File("shared.txt");
  // Mode 0646 lets other users write, which is enough for a user extended attribute, whereas
  // changing the mode is reserved for the owner, here root.
  ASSERT_EQ(chmod(shared.c_str(), 0646), 0);
  int failed = AsNobody(
      [](const std::string&) {
        // Both values contain the read-only bit and so need a change of mode that nobody may not
        // make. The later 0x22 leaves the mode alone and must succeed.
        if (DosSetAttributes(SpanOf("C:\\SHARED.TXT"), 0x23)) return 1;
        if (DosSetAttributes(SpanOf("C:\\SHARED.TXT"), 0x21)) return 2;
        if (!DosSetAttributes(SpanOf("C:\\SHARED.TXT"), 0x22)) return 3;  // the extended attribute alone
        return 0;
      },
      tree.Root());
  EXPECT_EQ(failed, 0);
  struct stat info;
  stat(shared.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0646u);
  // This 0x22 comes from the third call alone; a value left over from the two refused ones would
  // have been 0x23 or 0x21.
  EXPECT_EQ(hosttest::DosAttrib(shared), "0x22");
  // A read-only file of someone else: nothing may change.
  std::string locked = tree.File("locked.txt");
  // Without write permission the extended attribute cannot be set, and nobody is not the owner who
  // could change the mode to allow it, so both calls must fail before anything is stored.
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  failed = AsNobody(
      [](const std::string&) {
        if (DosSetAttributes(SpanOf("C:\\LOCKED.TXT"), 0x22)) return 1;
        if (DosSetAttributes(SpanOf("C:\\LOCKED.TXT"), 0x23)) return 2;
        return 0;
      },
      tree.Root());
  EXPECT_EQ(failed, 0);
  stat(locked.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  EXPECT_EQ(hosttest::DosAttrib(locked), "<none>");
}

TEST_F(Services, TheOwnerOfAReadOnlyFileMayStillChangeItsAttributes) {
  if (!hosttest::UserXattrsWork(tree.Root())) GTEST_SKIP() << "the file system takes no user.* extended attributes";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(tree.Root().c_str(), 0777), 0);
  std::string mine = tree.File("mine.txt");
  // The file now belongs to the user the child will run as, which is what separates this case from
  // the refused change on someone else's read-only file.
  ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(mine.c_str(), 0444), 0);
  int failed = AsNobody(
      [](const std::string&) {
        // User extended attributes need write permission: the owner's
        // write bit is lent for the moment of the write.
        if (!DosSetAttributes(SpanOf("C:\\MINE.TXT"), 0x27)) return 1;
        uint8_t attributes = 0;
        if (!DosGetAttributes(SpanOf("C:\\MINE.TXT"), attributes) || attributes != 0x27) return 2;
        if (!DosSetAttributes(SpanOf("C:\\MINE.TXT"), 0x20)) return 3;
        return 0;
      },
      tree.Root());
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(hosttest::DosAttrib(mine), "0x20");
  struct stat info;
  stat(mine.c_str(), &info);
  // The file ends up writable for its owner alone, as a usual mask of 022 has it: 0666 without 022
  // is 0644, and its write bits are 0200.
  EXPECT_EQ(info.st_mode & 0222, 0200u);
}

TEST_F(Services, StampsAreLocalTimeClampedAndSetAtClose) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::string file = tree.File("s.txt", "x");
  std::string old = tree.File("old.txt");
  std::string future = tree.File("future.txt");
  // The odd second is deliberate: a DOS stamp counts in steps of two seconds, so 9:05:01 shows as
  // 9:05:00. The other two files lie before 1980 and after 2107 and must come out as the first and
  // the last stamp that DOS can hold.
  hosttest::SetModificationTime(file, 1994, 3, 5, 9, 5, 1);
  hosttest::SetModificationTime(old, 1975, 6, 1, 12, 0, 0);
  hosttest::SetModificationTime(future, 2150, 1, 1, 0, 0, 0);
  for (const Listed& l : List("C:\\*.*")) {
    if (l.Name == "S.TXT") {
      EXPECT_EQ(l.Stamp, PackStampFields(1994, 3, 5, 9, 5, 0));
    }
    if (l.Name == "OLD.TXT") {
      EXPECT_EQ(l.Stamp, PackStampFields(1980, 1, 1, 0, 0, 0));
    }
    if (l.Name == "FUTURE.TXT") {
      EXPECT_EQ(l.Stamp, PackStampFields(2107, 12, 31, 23, 59, 58));
    }
  }
  struct stat before;
  stat(file.c_str(), &before);
  FileHandle handle = DosOpen(SpanOf("C:\\S.TXT"), kOpenReadWrite);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(DosSetFileStamp(handle, PackStampFields(2001, 2, 3, 4, 5, 6)));
  struct stat during;
  stat(file.c_str(), &during);
  EXPECT_EQ(during.st_mtime, before.st_mtime);  // stored at close
  DosClose(handle);
  struct stat after;
  stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mtime, 981173106);  // 2001-02-03 04:05:06 UTC
  // Setting the stamp must not disturb the access time, which the host sets in the same call as
  // the modification time.
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  // The time zone is shared by the process, so it is undone here for the tests that follow.
  unsetenv("TZ");
  tzset();
}

TEST_F(Services, SizesAreSixtyFourBits) {
  std::string file = tree.File("big.bin");
  // Five GiB and 7 bytes do not fit in 32 bits; a size cut down to them would show as one GiB and
  // 7 bytes, 1073741831.
  ASSERT_EQ(truncate(file.c_str(), (int64_t(5) << 30) + 7), 0);  // sparse
  std::vector<Listed> listed = List("C:\\*.*");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Size, (int64_t(5) << 30) + 7);
}

TEST_F(Services, CreateWritesAHostFileNamedByItsDosName) {
  tree.File("keep.txt", "old content");
  ASSERT_EQ(mkfifo(tree.Path("FIFO.BAT").c_str(), 0644), 0);
  // The DOS name is given in lower case, and the host file is still made as NEW.BAT.
  FileHandle made = DosCreate(SpanOf("C:\\new.bat"));
  ASSERT_GE(made, 0);
  EXPECT_EQ(DosWrite(made, reinterpret_cast<const uint8_t*>("ab\r\n"), 4), 4);
  DosClose(made);
  EXPECT_EQ(hosttest::ReadBytes(tree.Path("NEW.BAT")), "ab\r\n");
  EXPECT_EQ(Read("C:\\NEW.BAT"), "ab\r\n");
  // An existing file is emptied under its own host name, found without regard to case, instead of
  // a second file KEEP.TXT being made beside it.
  FileHandle again = DosCreate(SpanOf("C:\\KEEP.TXT"));
  ASSERT_GE(again, 0);
  DosClose(again);
  EXPECT_EQ(hosttest::ReadBytes(tree.Path("keep.txt")), "");
  EXPECT_LT(DosCreate(SpanOf("C:\\FIFO.BAT")), 0);
  EXPECT_LT(DosCreate(SpanOf("C:\\A*.BAT")), 0);
  EXPECT_LT(DosCreate(SpanOf("C:\\NODIR\\X.BAT")), 0);
  FileHandle extend = DosOpen(SpanOf("C:\\NEW.BAT"), kOpenReadWrite);
  ASSERT_GE(extend, 0);
  EXPECT_EQ(DosSeek(extend, 0, kSeekFromEnd), 4);
  EXPECT_EQ(DosWrite(extend, reinterpret_cast<const uint8_t*>("cd"), 2), 2);
  // DosTruncate cuts at the current position. The file holds the six bytes "ab\r\ncd" by now, and
  // seeking to 1 first leaves just the "a".
  ASSERT_EQ(DosSeek(extend, 1, kSeekFromStart), 1);
  EXPECT_TRUE(DosTruncate(extend));
  DosClose(extend);
  EXPECT_EQ(hosttest::ReadBytes(tree.Path("NEW.BAT")), "a");
}

TEST_F(Services, DevicesConAndNul) {
  // A device name counts even behind a drive and path, so no file NUL may appear in the tree; the
  // access check at the end confirms it.
  FileHandle nul = DosCreate(SpanOf("C:\\NUL"));
  ASSERT_GE(nul, 0);
  EXPECT_TRUE(DosIsDevice(nul));
  EXPECT_EQ(DosWrite(nul, reinterpret_cast<const uint8_t*>("x"), 1), 1);
  DosClose(nul);
  // The extension does not matter to a device name: CON.TXT is the console and not a file.
  FileHandle con = DosOpen(SpanOf("CON.TXT"), kOpenReadWrite);
  ASSERT_GE(con, 0);
  EXPECT_TRUE(DosIsDevice(con));
  DosClose(con);
  EXPECT_LT(DosOpen(SpanOf("C:\\PRN"), kOpenReadWrite), 0);
  EXPECT_EQ(access(tree.Path("NUL").c_str(), F_OK), -1);
}

TEST_F(Services, TenThousandEntriesGetUniqueStableNames) {
  // The names share their beginning and extension, so the 8.3 forms can differ in nothing but
  // their tails. This tries both the making of unique names and the time it takes in a large
  // directory.
  for (int i = 0; i < 10000; ++i) tree.File("A rather long report number " + std::to_string(i) + ".document");
  std::vector<std::string> first = Names(List("C:\\*.*"));
  ASSERT_EQ(first.size(), 10000u);
  std::set<std::string> unique(first.begin(), first.end());
  EXPECT_EQ(unique.size(), 10000u);
  // The drives are set up anew, and the second listing must still give the same names in the same
  // order; a name shown by one run has to mean the same file in the next.
  Mount("C=" + tree.Root());
  EXPECT_EQ(Names(List("C:\\*.*")), first);
  EXPECT_EQ(Read("C:\\" + first.back()), "");
}

// Makes `levels` nested directories named `name` below `root` with openat,
// so that the host path may exceed PATH_MAX, and a file in the deepest.
void MakeDeepTree(const std::string& root, const std::string& name, int levels) {
  // Works from one directory descriptor to the next, opening the child before closing its parent,
  // so the system never gets to see a path longer than one name and no more than two descriptors
  // are open.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels; ++i) {
    mkdirat(fd, name.c_str(), 0755);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  if (write(file, "deep", 4) != 4) perror("write");
  close(file);
  close(fd);
}

TEST_F(Services, ATreeThreeHundredLevelsDeepPastPathMax) {
  std::string hostName = "a directory with a long name, level";
  MakeDeepTree(tree.Root(), hostName, 300);
  // Each level adds 36 characters, 35 of the name and a slash, so 300 levels make 10800. The
  // services therefore cannot reach the bottom by handing one whole path to the system.
  ASSERT_GT(300 * (hostName.size() + 1), size_t(PATH_MAX));
  std::string path = "C:";
  for (int i = 0; i < 300; ++i) {
    std::vector<Listed> listed = List(path + "\\*.*");
    // The root shows the directory alone, while each level below has the two dots before it, which
    // is why the subdirectory is looked for at the end of the listing.
    size_t expected = i == 0 ? 1 : 3;
    ASSERT_EQ(listed.size(), expected) << path;
    ASSERT_EQ(listed.back().Name, "ADIREC~1") << path;
    ASSERT_EQ(listed.back().Attributes, kAttrDirectory) << path;
    path += "\\ADIREC~1";
  }
  EXPECT_EQ(Read(path + "\\BOTTOM.TXT"), "deep");
  uint8_t attributes;
  EXPECT_TRUE(DosGetAttributes(SpanOf((path + "\\BOTTOM.TXT").c_str()), attributes));
  EXPECT_EQ(attributes, kAttrArchive);
}

}  // namespace

// Lets the process run on its first `cores` cores alone (all it has when
// fewer); `all` keeps what it had.
void RunOnCores(int cores, cpu_set_t& all) {
  // Hands the old set back to the caller, who must restore it, or the tests after this one would
  // stay on few cores. Threads started later inherit the restriction.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t some;
  CPU_ZERO(&some);
  // Chooses among the cores the process may use already, since these need not begin at core 0.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
}

// On two cores a search that lists names only starts without workers;
// they start once a quarter of 32 tables in a row took the walk more than
// 100 microseconds to read, and the walk then goes on below the
// directories it is in with the same entries as before.
TEST_F(Services, ANamesOnlyWalkStartsItsWorkersWhenTablesComeSlowly) {
  cpu_set_t all;
  RunOnCores(2, all);
  for (const char* dir : {"A", "A/B", "A/B/C", "A/D", "E"}) tree.Dir(dir);
  for (const char* file : {"A/ONE.TXT", "A/B/TWO.TXT", "A/B/C/THREE.TXT", "A/D/FOUR.TXT", "E/FIVE.TXT"})
    tree.File(file, "x");
  // Listed before the plan is made, so these two listings come about without workers and serve as
  // the reference for those taken after the start.
  std::vector<Listed> before = List("C:\\A\\B\\*.*");
  std::vector<Listed> siblings = List("C:\\A\\D\\*.*");
  WalkPlan plan{};
  plan.EveryName = false;
  DosPlanWalk(plan);
  ASSERT_TRUE(ReadAheadWaits());
  EXPECT_FALSE(ReadAheadRunning());
  struct Window {
    // The threshold is 8 of 32 tables, so 7 and 8 test both sides of it. Slow tables are reported
    // as 150000 nanoseconds, fast ones as 20000, against the limit of 100 microseconds. Each round
    // reports a full 32, so that a round does not lean on the one before.
    int Slow;
    bool Starts;
  } windows[] = {{0, false}, {7, false}, {8, true}};
  for (const Window& window : windows) {
    for (int i = 0; i < 32; ++i) NoteOwnTable(i < window.Slow ? 150000 : 20000);
    EXPECT_EQ(ReadAheadRunning(), window.Starts) << window.Slow << " slow tables of 32";
  }
  EXPECT_FALSE(ReadAheadWaits());
  // Searches begun now read ahead from the directories they are in.
  EXPECT_EQ(Names(List("C:\\A\\B\\*.*")), Names(before));
  EXPECT_EQ(Names(List("C:\\A\\D\\*.*")), Names(siblings));
  // This directory was not listed before the start, so it also shows that a table first needed
  // while workers run comes out complete.
  EXPECT_EQ(Names(List("C:\\A\\B\\C\\*.*")), (std::vector<std::string>{".", "..", "THREE.TXT"}));
  // The workers are shared by the process; they are stopped before the cores are given back and
  // the next test begins.
  StopReadAhead();
  EXPECT_FALSE(ReadAheadRunning());
  sched_setaffinity(0, sizeof all, &all);
}

// On a machine of two cores a walk that searches no content waits for
// slow tables (workers only contend with the walk for the cores while
// tables come fast), whether it completes every name or lists names only;
// a content search and a machine of more cores start the workers at the
// first host directory searched.
TEST_F(Services, AWalkWaitsForSlowTablesOnlyOnFewCores) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  tree.File("ONE.TXT", "x");
  struct Case {
    int Cores;
    bool EveryName;
    bool SearchContents;
    bool Waits;
  } cases[] = {{2, true, false, true}, {2, false, false, true}, {2, true, true, false},
               {4, true, false, false}, {4, false, false, false}};
  for (const Case& c : cases) {
    // Restricting the process to four cores means nothing on a machine with two; such a case is
    // passed over, not failed.
    if (CPU_COUNT(&all) < c.Cores) continue;  // a machine of fewer cores
    cpu_set_t before;
    RunOnCores(c.Cores, before);
    WalkPlan plan{};
    plan.EveryName = c.EveryName;
    plan.SearchContents = c.SearchContents;
    DosPlanWalk(plan);
    EXPECT_EQ(ReadAheadWaits(), c.Waits) << c.Cores << " cores, every name " << c.EveryName;
    // The listing is here for its effect: it is the first search of a host directory, at which a
    // plan that does not wait must start its workers, while a waiting plan must still have none.
    List("C:\\*.*");
    EXPECT_EQ(ReadAheadRunning(), !c.Waits) << c.Cores << " cores, every name " << c.EveryName;
    StopReadAhead();
    sched_setaffinity(0, sizeof all, &all);
  }
}

// The workers of a plan start at the first host directory searched: a
// run that searches only an image drive starts none, and its listing is
// the image's.
TEST_F(Services, WorkersStartAtTheFirstHostDirectorySearched) {
  // Builds a small FAT image with one file, using mkfs.fat and mcopy, and mounts it as D: beside
  // the host tree as C:. The assertion on the command makes missing tools a failure, not a skip.
  std::string image = tree.Root() + "/floppy.img";
  std::string make = "mkfs.fat -C " + image + " 1440 >/dev/null 2>&1 && echo x > " + tree.Root() +
                     "/one.txt && mcopy -i " + image + " " + tree.Root() + "/one.txt ::ONE.TXT";
  ASSERT_EQ(std::system(make.c_str()), 0) << "mkfs.fat and mcopy make the image";
  tree.File("HOST.TXT", "y");
  Mount("C=" + tree.Root() + ";D=" + image);
  WalkPlan plan{};
  plan.EveryName = true;
  plan.SearchContents = true;  // starts at once on any number of cores
  DosPlanWalk(plan);
  EXPECT_TRUE(ReadAheadPlanned());
  EXPECT_EQ(Names(List("D:\\*.*")), (std::vector<std::string>{"ONE.TXT"}));
  EXPECT_FALSE(ReadAheadRunning());
  // Searching the image neither started the workers nor used up the plan, which waits for a host
  // directory.
  EXPECT_TRUE(ReadAheadPlanned());
  // The first search on C: turns the plan into running workers, so from here on it is running and
  // no longer planned.
  EXPECT_EQ(Names(List("C:\\HOST.TXT")), (std::vector<std::string>{"HOST.TXT"}));
  EXPECT_TRUE(ReadAheadRunning());
  EXPECT_FALSE(ReadAheadPlanned());
  StopReadAhead();
  EXPECT_FALSE(ReadAheadRunning());
}
