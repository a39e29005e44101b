/*
 * Turns what a run leaves behind into forms a test can compare: log entries chosen by their
 * prefix, listing lines told from other output by their two leading blanks, and bytes outside
 * printable ASCII spelled as escapes.
 */
#include "test_support.h"

#include <cstdio>

namespace testing_support {

std::vector<std::string> Ops(const fake::FakeMachine& machine, const std::string& prefix) {
  std::vector<std::string> ops;
  for (const auto& op : machine.Log)
    if (op.compare(0, prefix.size(), prefix) == 0) ops.push_back(op);
  return ops;
}

std::vector<std::string> ListingLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t end = 0;
  while ((end = output.find("\r\n", end)) != std::string::npos) {
    // Only what follows the last carriage return before the line end counts, so a progress path
    // that the listing line has overwritten drops out.
    size_t start = output.rfind('\r', end == 0 ? 0 : end - 1);
    std::string line = (start == std::string::npos || start >= end) ? "" : output.substr(start + 1, end - start - 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.compare(0, 2, "  ") == 0) lines.push_back(line.substr(2));
    end += 2;
  }
  return lines;
}

std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (c < 32 || c >= 127) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else out += char(c);
  }
  return out;
}

}  // namespace testing_support
