/*
 * Replays the bytes into blank-filled rows, adding one whenever the cursor moves below the last.
 * Both views start from that replay: one drops the empty rows at the end, the other keeps those up
 * to the cursor.
 */
#include "screen_model.h"

namespace screen_model {

namespace {
// The rows written, from the first, and the row the cursor ends on.
std::vector<std::string> Rows(const std::string& bytes, size_t columns, size_t& row) {
  std::vector<std::string> rows(1, std::string(columns, ' '));
  size_t column = 0;
  row = 0;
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
  // For a blank row the search returns npos, and npos + 1 is 0, so the whole row is erased.
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}
}  // namespace

std::vector<std::string> Render(const std::string& bytes, size_t columns) {
  size_t cursor;
  std::vector<std::string> rows = Rows(bytes, columns, cursor);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> ScreenAt(const std::string& bytes, size_t columns, size_t rows) {
  size_t cursor;
  std::vector<std::string> all = Rows(bytes, columns, cursor);
  // With the cursor on row index 29 and 25 screen rows, the first one visible is 5.
  size_t first = cursor + 1 > rows ? cursor + 1 - rows : 0;
  return std::vector<std::string>(all.begin() + long(first), all.begin() + long(cursor) + 1);
}

std::string Show(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += "|" + r + "|\n";
  return out;
}

}  // namespace screen_model
