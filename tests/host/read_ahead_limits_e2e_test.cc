// The host executable under the process's resource limits: few
// descriptors, little memory. Whatever the limits, a run prints
// what the run on one thread without limits prints, byte for byte, and
// writes the same batch file; a directory that cannot be read at all says
// so on standard error rather than showing as empty.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_fixture.h"

namespace {

using hosttest::RunOptions;
using hosttest::TempTree;

bool Built() { return access(hosttest::EnglishExecutable().c_str(), X_OK) == 0; }

// 120 branches three directories deep, a file at every level, half of
// them holding the text: more directories than the read-ahead window and
// than any limit below holds descriptors.
void MakeBranches(TempTree& tree) {
  for (int i = 0; i < 120; ++i) {
    std::string branch = "b" + std::to_string(i);
    std::string path = branch;
    tree.Dir(path);
    for (int level = 0; level < 3; ++level) {
      tree.File(path + "/f" + std::to_string(level) + ".txt",
                (i + level) % 2 ? "some text with a needle in it\n" : "nothing here\n");
      path += "/d" + std::to_string(level);
      tree.Dir(path);
    }
    tree.File(path + "/last.txt", "needle\n");
  }
}

hosttest::Run Lupor(const TempTree& tree, const std::vector<std::string>& words, const std::string& threads,
                    const std::vector<std::pair<int, unsigned long>>& limits) {
  RunOptions options;
  options.Drives = "C=" + tree.Root();
  options.Environment = {"LUPOR_THREADS=" + threads};
  options.Limits = limits;
  options.WorkingDirectory = tree.Root();
  return hosttest::RunProgram(hosttest::EnglishExecutable(), words, options);
}

// The end of an output, where the count found stands: what a failure
// shows of outputs too long to print.
std::string Tail(const std::string& output) {
  return output.size() > 40 ? output.substr(output.size() - 40) : output;
}

// Byte for byte; a failure shows the two ends.
void ExpectSameOutput(const std::string& got, const std::string& expected, const std::string& label) {
  EXPECT_TRUE(got == expected) << label << ": the output ends\n" << Tail(got) << "\nnot\n" << Tail(expected);
}

struct Job {
  const char* Title;
  std::vector<std::string> Words;
};

const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {"content search", {"C:\\*.*", "\"needle\"", "/N"}},
      {"listing with sizes and dates", {"C:\\*.*", "/NSDT"}},
  };
  return jobs;
}

// Descriptors short: the run of many threads, and of one, finds what one
// thread finds with room to spare, and says nothing on standard error.
TEST(ResourceLimits, FewDescriptorsLoseNothing) {
  if (!Built()) GTEST_SKIP() << "lupor was not built";
  TempTree tree;
  MakeBranches(tree);
  struct Case {
    unsigned long Descriptors;
    const char* Threads;
  };
  const Case cases[] = {{256, "12"}, {100, "12"}, {100, "4"}, {20, "12"}, {20, "1"}};
  for (const Job& job : Jobs()) {
    hosttest::Run expected = Lupor(tree, job.Words, "1", {});
    ASSERT_EQ(expected.Error, "") << job.Title;
    ASSERT_NE(expected.ExitCode, 0) << job.Title;
    ASSERT_NE(expected.ExitCode, 255) << job.Title;
    for (const Case& c : cases) {
      hosttest::Run run = Lupor(tree, job.Words, c.Threads, {{RLIMIT_NOFILE, c.Descriptors}});
      std::string label = std::string(job.Title) + ", " + std::to_string(c.Descriptors) + " descriptors, " +
                          c.Threads + " threads";
      EXPECT_EQ(run.ExitCode, expected.ExitCode) << label << ": " << run.Error;
      ExpectSameOutput(run.Output, expected.Output, label);
      EXPECT_EQ(run.Error, "") << label;
    }
  }
}

// A chain deeper than the descriptors the process may hold: the walk
// holds every directory of its path open, so below some level nothing can
// be opened whatever is freed. That directory is named on standard error;
// what lies above it is found as ever.
TEST(ResourceLimits, ADirectoryThatCannotBeOpenedSaysSo) {
  if (!Built()) GTEST_SKIP() << "lupor was not built";
  TempTree tree;
  std::string path;
  for (int level = 0; level < 40; ++level) {
    path += (level ? "/" : "") + std::string("level") + std::to_string(level);
    tree.Dir(path);
  }
  tree.File("level0/top.txt", "needle\n");
  for (const char* threads : {"1", "12"}) {
    hosttest::Run run = Lupor(tree, {"C:\\*.TXT", "\"needle\"", "/N"}, threads, {{RLIMIT_NOFILE, 20}});
    EXPECT_NE(run.Output.find("TOP.TXT"), std::string::npos) << threads;
    EXPECT_NE(run.Error.find("cannot be read"), std::string::npos) << threads << ": " << run.Error;
    EXPECT_NE(run.Error.find("LEVEL"), std::string::npos) << threads << ": " << run.Error;
  }
}

// A process whose memory is limited (ulimit -v; and a stack limit far
// above it, which threads would otherwise take as their stacks): the
// workers keep to a small part of the address space, and the run prints
// and writes its batch file as the run on one thread does. The sanitizers
// reserve address space far beyond any such limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUPOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUPOR_SANITIZED 1
#endif
#endif

TEST(ResourceLimits, LimitedMemoryLeavesTheWalkItsShare) {
  if (!Built()) GTEST_SKIP() << "lupor was not built";
#ifdef LUPOR_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  TempTree tree;
  MakeBranches(tree);
  constexpr unsigned long kMiB = 1024ul * 1024;
  struct Case {
    const char* Title;
    std::vector<std::pair<int, unsigned long>> Limits;
  };
  const Case cases[] = {
      {"100 MB of address space", {{RLIMIT_AS, 100 * 1000 * 1024ul}}},
      {"20 MB of address space", {{RLIMIT_AS, 20 * 1000 * 1024ul}}},
      {"200 MiB of address space, stacks of 256 MiB", {{RLIMIT_STACK, 256 * kMiB}, {RLIMIT_AS, 200 * kMiB}}},
  };
  std::vector<std::string> words = {"C:\\*.TXT", "\"needle\"", "/N", "=FOUND.BAT:'DEL''"};
  hosttest::Run expected = Lupor(tree, words, "1", {});
  ASSERT_EQ(expected.Error, "");
  ASSERT_NE(expected.ExitCode, 0);
  ASSERT_NE(expected.ExitCode, 255) << expected.Output;
  std::string batch = hosttest::ReadBytes(tree.Path("FOUND.BAT"));
  ASSERT_NE(batch.find("DEL C:\\B0\\D0\\D1\\D2\\LAST.TXT"), std::string::npos) << batch;
  for (const Case& c : cases) {
    for (const char* threads : {"12", ""}) {
      std::string label = std::string(c.Title) + ", threads '" + threads + "'";
      unlink(tree.Path("FOUND.BAT").c_str());
      hosttest::Run run = Lupor(tree, words, threads, c.Limits);
      EXPECT_EQ(run.ExitCode, expected.ExitCode) << label << ": " << run.Error;
      ExpectSameOutput(run.Output, expected.Output, label);
      ExpectSameOutput(hosttest::ReadBytes(tree.Path("FOUND.BAT")), batch, label + ", batch file");
    }
  }
}

}  // namespace
