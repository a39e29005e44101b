// The words people ask for help with: the usage screen without its pause,
// and the version, each ending with exit code 0 before anything is done.
#include <gtest/gtest.h>

#include <string>

#include "fake/fake_machine.h"
#include "lang/edition.h"
#include "shared/both_editions.h"
#include "test_support.h"

using both_editions::kBanner;
using fake::FakeMachine;
using fake::RunLupor;
using testing_support::Visible;

namespace {

const std::string kPauseRow = std::string(Edition.UsageBeforePause[kUsageLinesBeforePause - 1]) + "\r\n";

// The usage screen as a run without words shows it, less the row that
// asks for Enter.
std::string UsageWithoutPause() {
  FakeMachine m;
  m.Input = "\r\n";
  auto r = RunLupor(m, "");
  size_t at = r.Output.find(kPauseRow);
  return at == std::string::npos ? "(no pause row)" : r.Output.erase(at, kPauseRow.size());
}

class HelpWord : public ::testing::TestWithParam<std::string> {};

TEST_P(HelpWord, ShowsTheUsageScreenWithoutWaiting) {
  FakeMachine m;
  m.Input = "\r\n";
  m.DriveOf('C').Root.File("A.TXT");
  auto r = RunLupor(m, GetParam() + " C: /PAUSE");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Visible(r.Output), Visible(UsageWithoutPause()));
  EXPECT_EQ(m.InputPos, 0u) << "standard input is not read";
  EXPECT_TRUE(testing_support::Ops(m, "findfirst").empty());
}

INSTANTIATE_TEST_SUITE_P(Words, HelpWord, ::testing::Values("--help", "--HELP", "/?"),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(VersionWord, ShowsTheBannerAlone) {
  FakeMachine m;
  auto r = RunLupor(m, "--version");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Visible(r.Output), Visible(kBanner));
}

TEST(HelpWord, IsABadParameterBehindOtherWords) {
  // Only the first word asks: later it may belong to a batch text, and a
  // drive or batch word before it has already been acted on.
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT");
  auto r = RunLupor(m, "C: --help");
  EXPECT_EQ(r.ExitCode, 255);
  auto batch = RunLupor(m, "=:'ECHO --help 'X' C:");
  EXPECT_NE(batch.Output.find("ECHO --help  C:\\A.TXT X\r\n"), std::string::npos) << Visible(batch.Output);
}

}  // namespace
