// The usage screen as the host tests expect it, taken from the German
// edition's table (the edition tests hold its bytes); executables that use
// it link that table.
#ifndef LUPOR_TESTS_HOST_USAGE_SCREEN_H
#define LUPOR_TESTS_HOST_USAGE_SCREEN_H

#include <string>

#include "host/host_fixture.h"
#include "lang/edition.h"

namespace hosttest {

// The German usage screen's lines in UTF-8, each ended by `lineEnd`; plain
// text leaves out the line of the pause.
inline std::string GermanUsage(const std::string& lineEnd, bool withPause) {
  std::string text;
  for (size_t i = 0; i < kUsageLinesBeforePause; ++i)
    if (withPause || i + 1 < kUsageLinesBeforePause) text += Edition.UsageBeforePause[i] + lineEnd;
  for (const char* line : Edition.UsageAfterPause) text += line + lineEnd;
  return Utf8(text);
}

// The line the usage screen pauses at, in UTF-8 (the same in both editions).
inline std::string UsagePauseLine() { return Utf8(Edition.UsageBeforePause[kUsageLinesBeforePause - 1]); }

}  // namespace hosttest

#endif
