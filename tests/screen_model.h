// A small model of a text screen, for tests that look at what the bytes of
// a run show rather than at the bytes themselves.
#ifndef LUPOR_TESTS_SCREEN_MODEL_H
#define LUPOR_TESTS_SCREEN_MODEL_H

#include <string>
#include <vector>

namespace screen_model {

// The rows that `bytes` leave on a screen `columns` wide, from the first
// row written, none scrolled away: carriage return to column 0, line feed
// to the row below at the same column, any other byte into the cell under
// the cursor, and a character in the last column moves the cursor to the
// start of the row below (as a PC screen does). Trailing blanks of each
// row and trailing empty rows are left out.
std::vector<std::string> Render(const std::string& bytes, size_t columns);

// What a screen of `columns` x `rows` shows once `bytes` are written: the
// rows of Render that end with the cursor's row, at most `rows` of them
// (those above have scrolled away).
std::vector<std::string> ScreenAt(const std::string& bytes, size_t columns, size_t rows);

// The rows as one text, one row a line, for failure messages.
std::string Show(const std::vector<std::string>& rows);

}  // namespace screen_model

#endif
