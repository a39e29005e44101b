// Helpers shared by the whole-program tests.
#ifndef LUPOR_TESTS_TEST_SUPPORT_H
#define LUPOR_TESTS_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "fake/fake_machine.h"

namespace testing_support {

// The bytes every search run starts with: banner and the progress prefix.
inline std::string SearchStart() {
  return "\r\nLupor Version 4.1\r\n\r\nDurchsuche Verzeichnis : ";
}

// Moves the cursor back to the progress column, as the fake writes it:
// a carriage return and the 25 characters of the prefix.
inline std::string BackToProgress() { return "\rDurchsuche Verzeichnis : "; }

// The operations of the machine's log that begin with `prefix`, in order.
std::vector<std::string> Ops(const fake::FakeMachine& machine, const std::string& prefix);

// The listing lines of a run's output, in order, without the carriage
// return before them and the blanks of the fill after them.
std::vector<std::string> ListingLines(const std::string& output);

// Shows the control bytes of output readably in failure messages.
std::string Visible(const std::string& bytes);

}  // namespace testing_support

#endif
