// The host executable's output over a large deterministic tree, held
// against the output of a known-good build recorded in tests/host/golden
// (code page 437 text, one piece a line): any change to what a run prints
// (a column, a short name, a padding blank, a count, a search hit) fails
// with the lines that differ, and the run's output is left in the build
// directory for a diff.
//
// The tree is made from a fixed seed with fixed stamps and read with
// TZ=UTC. The one thing the host decides is the order in which a
// directory lists its entries (a hashed directory on one file system,
// creation order on another), and the padding after a line depends on
// what was shown before it. So the output is taken apart at every carriage
// return and line feed, trailing blanks are dropped and the pieces sorted
// before the comparison; every piece itself stays byte for byte, except
// that a piece that is nothing but the progress line's prefix is dropped
// (how many of those there are depends on whether a listing line came
// before the next directory's progress line). Generated names never
// compete for a number within a directory, so they do not depend on the
// order either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "random.h"

namespace {

using hosttest::RunOptions;
using hosttest::TempTree;
using testing_support::Lcg;


constexpr size_t kBlockBytes = 128 * 1024;  // the host's content-search block

void SetTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A stamp from 1975 (shown as 1980) to 2110 (shown as 2107), odd seconds
// included; most between 1990 and 2030.
time_t StampFor(Lcg& rng) {
  const time_t y1975 = 157766400, y1990 = 631152000, y2030 = 1893456000, y2110 = 4417977600;
  uint32_t pick = rng.Below(50);
  if (pick == 0) return y1975 + time_t(rng.Below(86400 * 365));
  if (pick == 1) return y2110 + time_t(rng.Below(86400 * 365));
  return y1990 + time_t(rng.Next() % uint32_t(y2030 - y1990));
}

// File contents: filler text with, in some files, the needles of the
// content jobs at chosen places.
std::string Content(Lcg& rng, size_t size) {
  static const char kFiller[] = "the quick brown fox jumps over the lazy dog 0123456789 ";
  std::string s;
  s.reserve(size);
  for (size_t i = 0; i < size; ++i) s += kFiller[(i * 7 + size) % (sizeof kFiller - 1)];
  if (size < 16) return s;
  uint32_t pick = rng.Below(40);
  size_t at = rng.Below(uint32_t(size - 15));
  if (pick == 0) s.replace(at, 12, "NEEDLE-EXACT");
  if (pick == 1) s.replace(at, 12, "needle-exact");
  if (pick == 2) s.replace(at, 13, "NeEdLe-FoLdEd");
  if (pick == 3) s.replace(at, 5, "\x84rger");  // code page 437: a-umlaut, then "rger"
  if (pick == 4) s.replace(at, 5, "\x8ERGER");  // A-umlaut
  return s;
}

struct Tree {
  std::vector<std::string> Directories;  // relative, "" is the root
};

// About `count` entries: files and directories up to six levels deep,
// 8.3 names in all cases, long names, code page 437 and other Unicode
// characters, dot names, names shared across directories for the
// duplicate job, read-only files, links, a broken link and a FIFO.
Tree MakeTree(TempTree& temp, uint32_t count) {
  Lcg rng(20241222);
  Tree tree;
  tree.Directories.push_back("");
  std::vector<std::set<std::string>> taken(1);
  static const char* const kExtensions[] = {"TXT", "h", "C", "dat", "H", "Bin", "htm", "md", "LOG", ""};
  for (uint32_t made = 0; made < count; ++made) {
    size_t parent = rng.Below(uint32_t(tree.Directories.size()));
    const std::string& base = tree.Directories[parent];
    int depth = int(std::count(base.begin(), base.end(), '/')) + (base.empty() ? 0 : 1);
    bool directory = rng.Below(100) < 7 && depth < 6;
    std::string ext = kExtensions[rng.Below(10)];
    std::string name;
    char number[16];
    std::snprintf(number, sizeof number, "%05u", made);
    switch (rng.Below(12)) {
      case 0: name = std::string(number) + " long name of a file"; break;  // generated name
      case 1: name = std::string("L") + number + " Long.Name.With Dots"; break;
      case 2: name = std::string("\xC3\x89") + (number + 1); break;   // E-acute: in code page 437
      case 3: name = std::string("\xE2\x82\xAC") + (number + 1); break;  // euro sign: not
      case 4: name = std::string(".h") + number; break;  // hidden by its dot
      case 5: name = "DUP" + std::to_string(rng.Below(25)); break;  // shared by directories
      case 6: name = std::string("low") + number; break;
      default: name = std::string("F") + number; break;
    }
    if (!ext.empty() && !directory) name += "." + ext;
    if (!taken[parent].insert(name).second) continue;
    std::string relative = base.empty() ? name : base + "/" + name;
    std::string path = temp.Path(relative);
    if (directory) {
      mkdir(path.c_str(), 0755);
      tree.Directories.push_back(relative);
      taken.emplace_back();
      continue;
    }
    uint32_t sizePick = rng.Below(100);
    size_t size = sizePick < 80 ? rng.Below(2048) : sizePick < 99 ? 2048 + rng.Below(30000)
                                                                 : kBlockBytes + rng.Below(3 * kBlockBytes);
    std::string content = Content(rng, size);
    if (sizePick == 99 && made % 2 == 0) content.replace(kBlockBytes - 6, 12, "NEEDLE-EXACT");  // across a block end
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size())) ADD_FAILURE() << path;
    if (fd >= 0) close(fd);
    SetTime(path, StampFor(rng));
    if (rng.Below(20) == 0) chmod(path.c_str(), 0444);
  }
  // Links: to a file, to a directory, a broken one; and a FIFO.
  temp.File("TARGET.TXT", "NEEDLE-EXACT in the target of a link");
  SetTime(temp.Path("TARGET.TXT"), 946684800);
  temp.Link("LINKFILE.TXT", temp.Path("TARGET.TXT"));
  if (tree.Directories.size() > 1) temp.Link("LINKDIR", temp.Path(tree.Directories[1]));
  temp.Link("BROKEN.LNK", temp.Path("no such file"));
  mkfifo(temp.Path("PIPE.FIF").c_str(), 0644);
  // Directory stamps last: making their entries changed them.
  for (size_t i = tree.Directories.size(); i-- > 1;) SetTime(temp.Path(tree.Directories[i]), StampFor(rng));
  return tree;
}

// The output in the form it is recorded in: the exit code, then the
// pieces between carriage returns and line feeds, trailing blanks dropped,
// bare progress prefixes left out, sorted, each on a line.
std::string Canonical(const std::string& output, int exitCode) {
  std::vector<std::string> pieces;
  for (std::string piece : hosttest::OutputPieces(output)) {
    size_t last = piece.find_last_not_of(' ');
    piece.erase(last == std::string::npos ? 0 : last + 1);
    if (piece.empty() || piece == "Durchsuche Verzeichnis :" || piece == "Searching in Directory :") continue;
    pieces.push_back(piece);
  }
  std::sort(pieces.begin(), pieces.end());
  std::string text = "exit " + std::to_string(exitCode) + "\n";
  for (const std::string& piece : pieces) text += piece + "\n";
  return text;
}

struct GoldenCase {
  const char* Label;
  bool English;
  bool InSubdirectory;  // started in the tree's first directory, not its root
  std::vector<std::string> Words;
  const char* File;  // the recorded output in tests/host/golden
};

// Recorded from a known-good build; a run that changes anything, a blank at
// the end of a line aside, fails here. In order: each case may see what the
// ones before it changed.
const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      {"every entry, all columns", false, false, {"*.*"}, "every-entry.txt"},
      {"mask", false, false, {"*.H"}, "mask.txt"},
      {"two masks, names only", false, false, {"F*.*", "*.TXT", "/N"}, "two-masks-names.txt"},
      {"content exact", false, false, {"\"NEEDLE-EXACT\"", "/GK", "/N"}, "content-exact-names.txt"},
      {"content exact, all columns", false, false, {"\"NEEDLE-EXACT\"", "/GK"}, "content-exact.txt"},
      {"content folded", false, false, {"\"needle-folded\""}, "content-folded.txt"},
      {"content folded, code page 437", false, false, {"\"\xC3\xA4rger\"", "/N"}, "content-folded-cp437.txt"},
      {"two patterns", false, false, {"\"needle-exact\"", "\"fox\"", "*.H", "/GK", "/N"}, "two-patterns.txt"},
      {"duplicates", false, false, {"/DOPPELT"}, "duplicates.txt"},
      {"duplicates, masked", false, false, {"DUP*.*", "/DOPPELT", "/N"}, "duplicates-masked.txt"},
      {"hidden only", false, false, {"-h"}, "hidden.txt"},
      {"read-only files", false, false, {"-r", "-D"}, "read-only.txt"},
      {"size and date", false, false, {"-GK100", "-N1.1.2000", "/GROESSE"}, "size-and-date.txt"},
      {"contents first", false, false, {"/ERSTSUB", "/N"}, "contents-first.txt"},
      {"only this directory", false, true, {"/V"}, "this-directory.txt"},
      {"English edition", true, false, {"*.*", "/SIZE"}, "english.txt"},
      // The run that sets the time lists what it changed as it is after the
      // change, the same as the run after it.
      {"a new time on the .C files", false, false, {"*.C", "+12:34:56"}, "c-files-new-time.txt"},
      {"the .C files after it", false, false, {"*.C"}, "c-files-new-time.txt"},
  };
  return cases;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out);
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines only the recorded output has ("-") and those only the run
// printed ("+"), as UTF-8; both texts are sorted lines, so this is their
// whole difference.
std::string Difference(const std::string& recorded, const std::string& printed) {
  std::vector<std::string> a = SortedLines(recorded), b = SortedLines(printed), gone, added;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
  constexpr size_t kShown = 40;
  std::string text;
  for (const auto& [sign, lines] : {std::pair<char, const std::vector<std::string>&>{'-', gone}, {'+', added}}) {
    for (size_t i = 0; i < lines.size() && i < kShown; ++i) text += sign + hosttest::Utf8(lines[i]) + "\n";
    if (lines.size() > kShown) text += sign + std::string(" ... and ") + std::to_string(lines.size() - kShown) + " more\n";
  }
  return text;
}

// With one thread and with the read-ahead engine's workers: the same
// output. Each gets a tree of its own, as the last cases change it.
class HostGoldenTree : public ::testing::TestWithParam<const char*> {};

TEST_P(HostGoldenTree, EveryJobPrintsWhatTheRecordedBuildPrinted) {
  if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
  TempTree temp;
  ASSERT_FALSE(temp.Root().empty());
  Tree tree = MakeTree(temp, 4000);
  ASSERT_GT(tree.Directories.size(), 100u);
  const std::string actualDirectory = std::string(LUPOR_GOLDEN_ACTUAL_DIR) + "/threads-" + GetParam();
  for (const GoldenCase& c : Cases()) {
    RunOptions options;
    options.Drives = "C=" + temp.Root();
    options.WorkingDirectory = c.InSubdirectory ? temp.Path(tree.Directories[1]) : temp.Root();
    options.Environment.push_back("TZ=UTC");
    options.Environment.push_back(std::string("LUPOR_THREADS=") + GetParam());
    hosttest::Run run = hosttest::RunProgram(
        c.English ? hosttest::EnglishExecutable() : hosttest::GermanExecutable(), c.Words, options);
    std::string printed = Canonical(run.Output, run.ExitCode);
    const std::string golden = std::string(LUPOR_GOLDEN_DIR) + "/" + c.File;
    std::string recorded = ReadFile(golden);
    if (printed == recorded) continue;
    // The run's output beside the recorded one, for a diff or to record it.
    std::string actual = actualDirectory + "/" + c.File;
    mkdir(LUPOR_GOLDEN_ACTUAL_DIR, 0755);
    mkdir(actualDirectory.c_str(), 0755);
    bool written = WriteFile(actual, printed);
    ADD_FAILURE() << c.Label << " (threads " << GetParam() << "): the output differs from " << golden << "\n"
                  << (written ? "the run's output is in " + actual : "could not write " + actual) << "\n"
                  << Difference(recorded, printed) << "stderr: " << run.Error;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, HostGoldenTree, ::testing::Values("1", "8"));

}  // namespace
