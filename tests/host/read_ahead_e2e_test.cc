// The host executable with the read-ahead engine against the same run on
// one thread: over random trees (links to files and directories, a link
// loop, hard links, hidden and system files, long and foreign names, a
// chain of directories deeper than a DOS path can reach) every job prints
// the same bytes and leaves the trees the same, changes, a batch file
// inside the tree and duplicate names included.
//
// Each thread count gets a tree of its own made from the same seed, so
// that a job's changes meet the same files; the trees are first checked to
// list in the same order, which is what the host decides.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "random.h"

namespace {

using hosttest::RunOptions;
using hosttest::TempTree;
using testing_support::Lcg;

constexpr time_t kStamp = 946684800;  // 1 January 2000
// Deeper than the longest DOS path the host holds (4092 characters), with
// 8.3 names of 12 characters.
constexpr int kDeepChain = 330;

void SetTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string Content(Lcg& rng) {
  uint32_t pick = rng.Below(100);
  size_t size = pick < 85 ? rng.Below(3000) : pick < 98 ? rng.Below(70000) : 200000 + rng.Below(200000);
  std::string s(size, 'x');
  for (size_t i = 0; i < size; ++i) s[i] = "abcdefgh ij\n"[(i * 5 + size) % 12];
  if (size > 20) {
    size_t at = rng.Below(uint32_t(size - 12));
    switch (rng.Below(6)) {
      case 0: s.replace(at, 6, "needle"); break;
      case 1: s.replace(at, 6, "NEEDLE"); break;
      case 2: s.replace(at, 6, "NeEdLe"); break;
      default: break;
    }
  }
  return s;
}

// A random tree below `root`, the same for the same seed; returns a
// directory a few levels down, the runs' working directory.
std::string MakeTree(TempTree& temp, uint64_t seed) {
  Lcg rng(seed);
  std::vector<std::string> directories{""};
  std::vector<std::string> files;
  for (uint32_t made = 0; made < 1500; ++made) {
    const std::string base = directories[rng.Below(uint32_t(directories.size()))];
    std::string name;
    char number[16];
    std::snprintf(number, sizeof number, "%04u", made);
    switch (rng.Below(9)) {
      case 0: name = std::string(number) + " a long name"; break;
      case 1: name = std::string(".hid") + number; break;
      case 2: name = std::string("\xC3\xA4") + number; break;      // a-umlaut: in code page 437
      case 3: name = std::string("\xE2\x82\xAC") + number; break;  // euro sign: not
      case 4: name = "DUP" + std::to_string(rng.Below(12)); break;
      default: name = std::string("f") + number; break;
    }
    static const char* const kExtensions[] = {".TXT", ".h", ".dat", ".Bat", "", ".c"};
    bool directory = rng.Below(100) < 12 && std::count(base.begin(), base.end(), '/') < 7;
    if (!directory) name += kExtensions[rng.Below(6)];
    std::string relative = base.empty() ? name : base + "/" + name;
    struct stat info;
    if (lstat(temp.Path(relative).c_str(), &info) == 0) continue;
    if (directory) {
      temp.Dir(relative);
      directories.push_back(relative);
      continue;
    }
    temp.File(relative, Content(rng));
    std::string path = temp.Path(relative);
    SetTime(path, kStamp + time_t(rng.Below(400000000)));
    uint32_t extra = rng.Below(20);
    if (extra == 0) chmod(path.c_str(), 0444);
    if (extra == 1) hosttest::SetDosAttrib(path, "0x26");  // hidden, system, archive
    if (extra == 2) hosttest::SetDosAttrib(path, "0x01");
    files.push_back(relative);
  }
  // Links: a file, a directory walked twice (the same files under two
  // paths), a loop to the root, a broken one; and hard links.
  temp.Link("LINKFILE.TXT", temp.Path(files[0]));
  temp.Link(directories[1] + "/LOOP", temp.Root());
  temp.Link("LINKDIR", temp.Path(directories[2]));
  temp.Link("BROKEN.LNK", temp.Path("nothing here"));
  for (size_t i = 1; i <= 5; ++i) {
    std::string name = "HARD" + std::to_string(i) + ".TXT";
    link(temp.Path(files[i]).c_str(), temp.Path(directories[(i * 3) % directories.size()] + "/" + name).c_str());
  }
  // The deep chain, made through descriptors: its host path is longer
  // than the host takes whole.
  // Stamps last, as making entries changes their directories' stamps.
  const struct timespec kTimes[2] = {{kStamp, 0}, {kStamp, 0}};
  int at = open(temp.Root().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> chain;
  for (int level = 0; level < kDeepChain && at >= 0; ++level) {
    mkdirat(at, "ABCDEFGH.IJK", 0755);
    int next = openat(at, "ABCDEFGH.IJK", O_RDONLY | O_DIRECTORY);
    if (level % 50 == 0) {
      int file = openat(next, "DEEP.TXT", O_WRONLY | O_CREAT, 0644);
      futimens(file, kTimes);
      close(file);
    }
    chain.push_back(at);
    at = next;
  }
  if (at >= 0) chain.push_back(at);
  for (size_t i = chain.size(); i-- > 1;) {
    futimens(chain[i], kTimes);
    close(chain[i]);
  }
  if (!chain.empty()) close(chain[0]);
  for (size_t i = directories.size(); i-- > 1;) SetTime(temp.Path(directories[i]), kStamp + time_t(i) * 86400);
  // The root too: the loop shows it as a directory with its stamp, and
  // trees made a second apart must list alike.
  SetTime(temp.Root(), kStamp);
  std::string deepest = directories[1];
  for (const std::string& d : directories)
    if (std::count(d.begin(), d.end(), '/') >= 2) return d;
  return deepest;
}

// Where two texts first differ, a few lines of each, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t from = a.rfind('\n', at == 0 ? 0 : at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  return "at byte " + std::to_string(at) + ":\n  one thread: " + a.substr(from, 160) + "\n  many:       " +
         b.substr(from, 160);
}

// Every entry below a directory, in listing order, with what a run can
// change of it: path, type, mode, stamp, size, user.DOSATTRIB.
void Describe(int directory, const std::string& prefix, int depth, std::string& out) {
  DIR* stream = fdopendir(dup(directory));
  if (!stream) return;
  while (struct dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    char value[64] = "";
    if (!S_ISLNK(info.st_mode)) {
      std::string path = "/proc/self/fd/" + std::to_string(directory) + "/" + name;
      ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
      value[n > 0 ? n : 0] = 0;
    }
    time_t stamp = S_ISLNK(info.st_mode) ? 0 : info.st_mtime;  // a link has the stamp of its making
    out += prefix + name + " " + std::to_string(info.st_mode) + " " + std::to_string(stamp) + " " +
           std::to_string(S_ISDIR(info.st_mode) ? 0 : info.st_size) + " " + value + "\n";
    if (S_ISDIR(info.st_mode) && depth < kDeepChain + 10) {
      int sub = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        Describe(sub, prefix + name + "/", depth + 1, out);
        close(sub);
      }
    }
  }
  closedir(stream);
}

std::string Describe(const TempTree& temp) {
  std::string out;
  int root = open(temp.Root().c_str(), O_RDONLY | O_DIRECTORY);
  Describe(root, "", 0, out);
  close(root);
  return out;
}

// Runs in `directory` of the tree: the walk starts at the drive's root,
// and a batch file named without a path lands there, inside the tree.
hosttest::Run RunWith(const TempTree& temp, const std::string& directory, const std::vector<std::string>& words,
                      const char* threads) {
  RunOptions options;
  options.Drives = "C=" + temp.Root();
  options.WorkingDirectory = temp.Path(directory);
  options.Environment = {"TZ=UTC", std::string("LUPOR_THREADS=") + threads};
  return hosttest::RunProgram(hosttest::GermanExecutable(), words, options);
}

// In order: each job meets what the ones before it changed.
const std::vector<std::vector<std::string>>& Jobs() {
  static const std::vector<std::vector<std::string>> jobs = {
      {"*.*"},
      {"*.H", "/N"},
      {"\"needle\"", "/GK"},
      {"\"NeEdLe\""},
      {"\"needle\"", "/GK", "-D"},
      {"\"NeEdLe\"", "-D", "-h"},
      // Masks: the names they take are completed, and searched, ahead.
      {"*.TXT", "\"needle\"", "/GK"},
      {"D*.*", "F*.*", "\"NeEdLe\"", "-D", "+h"},
      {"/DOPPELT"},
      {"DUP*.*", "/DOPPELT", "/N"},
      {"/ERSTSUB", "/N"},
      {"/1"},
      {"\"needle\"", "/1"},
      {"-h", "-s"},
      {"-GK2000", "/GROESSE"},
      // A batch file inside the tree, written while it is walked: its
      // size when the walk comes to it (in the sum of sizes), and whether
      // it holds its own lines when the walk searches it. Names only: it
      // and its directory have the stamp of the moment.
      {"=OUT1.BAT:'ECHO''", "*.*", "/N", "/GROESSE"},
      {"=OUT2.BAT:'ECHO''", "\"ECHO\"", "/N", "/GROESSE"},
      {"==OUT2.BAT:'ECHO''", "\"needle\"", "/GK", "/N", "/GROESSE"},
      {"=OUT3.BAT:'ECHO''", "*.BAT", "\"ECHO\"", "/DOPPELT", "/N", "/GROESSE"},
      // Changes, then what they changed: the hard links and the
      // directory linked twice show them where the walk meets the same
      // file again.
      {"*.TXT", "+12:34:56"},
      {"*.*"},
      {"*.DAT", "+hs", "+1.6.94"},
      {"*.*"},
      {"\"needle\"", "-r", "+a"},
      {"-h"},
  };
  return jobs;
}

class ReadAheadTree : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ReadAheadTree, EveryJobPrintsAndChangesWhatOneThreadDoes) {
  if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
  const char* kThreads[] = {"1", "2", "8"};
  std::vector<std::unique_ptr<TempTree>> trees;
  std::string directory;
  for (size_t i = 0; i < 3; ++i) {
    trees.push_back(std::make_unique<TempTree>());
    ASSERT_FALSE(trees.back()->Root().empty());
    directory = MakeTree(*trees.back(), GetParam());
  }
  std::string listed = Describe(*trees[0]);
  for (size_t i = 1; i < 3; ++i) {
    std::string other = Describe(*trees[i]);
    ASSERT_TRUE(other == listed) << "the trees do not list alike " << FirstDifference(listed, other);
  }
  for (const std::vector<std::string>& words : Jobs()) {
    std::string label;
    for (const std::string& w : words) label += w + " ";
    hosttest::Run one = RunWith(*trees[0], directory, words, kThreads[0]);
    EXPECT_NE(one.ExitCode, -1) << label;
    EXPECT_NE(one.ExitCode, 255) << label << "is refused";
    for (size_t i = 1; i < 3; ++i) {
      hosttest::Run many = RunWith(*trees[i], directory, words, kThreads[i]);
      EXPECT_EQ(many.ExitCode, one.ExitCode) << label << "with " << kThreads[i] << " threads";
      EXPECT_TRUE(many.Output == one.Output) << label << "with " << kThreads[i] << " threads prints otherwise "
                                             << FirstDifference(one.Output, many.Output);
      EXPECT_EQ(many.Error, one.Error) << label;
    }
    for (auto& tree : trees) {
      for (const char* name : {"OUT1.BAT", "OUT2.BAT", "OUT3.BAT"}) SetTime(tree->Path(directory + "/" + name), kStamp);
      SetTime(tree->Path(directory), kStamp);
      SetTime(tree->Root(), kStamp);
    }
  }
  std::string after = Describe(*trees[0]);
  EXPECT_NE(after, listed) << "the changes changed nothing";
  for (size_t i = 1; i < 3; ++i) {
    std::string other = Describe(*trees[i]);
    EXPECT_TRUE(other == after) << kThreads[i] << " threads leave the tree otherwise "
                                << FirstDifference(after, other);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadAheadTree, ::testing::Values(1u, 77u, 20261222u));

}  // namespace
