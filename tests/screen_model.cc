#include "screen_model.h"

namespace screen_model {

std::vector<std::string> Render(const std::string& bytes, size_t columns) {
  std::vector<std::string> rows(1, std::string(columns, ' '));
  size_t row = 0, column = 0;
  auto down = [&] {
    if (++row == rows.size()) rows.emplace_back(columns, ' ');
  };
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      down();
    } else {
      rows[row][column] = c;
      if (++column == columns) {
        column = 0;
        down();
      }
    }
  }
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string Show(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += "|" + r + "|\n";
  return out;
}

}  // namespace screen_model
