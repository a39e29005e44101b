// The console over standard output and input.
//
// Output: each code page 437 byte becomes its UTF-8 form; control bytes
// (carriage return, line feed, ...) stay as they are. The cursor column
// comes from the tracked row (platform/console_row.h), and the cursor moves
// within the row only with plain characters, never escape sequences. On a
// terminal every line end is written at once and other text (the progress
// line's rewrites) at most kTerminalDelay later, or before any wait; to a
// file or pipe output is fully buffered and written at exit.
//
// Input: one byte at a time from standard input; a line feed not preceded
// by a carriage return is read as carriage return and line feed, the line
// end DOS gives.
#include "platform/posix/console.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/console_row.h"
#include "platform/dos_services.h"
#include "platform/posix/code_page.h"
#include "platform/posix/process.h"

namespace {

constexpr size_t kFileBufferBytes = 64 * 1024;
// How long a terminal may wait for a text without line end (the progress
// line): short enough to look immediate.
constexpr int64_t kTerminalDelayNanoseconds = 30 * 1000 * 1000;

ConsoleRow row;
bool terminal = false;
std::string pending;
int64_t lastFlush = 0;
bool lineFeedOwed = false;
bool lastWasReturn = false;

int64_t Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Utf8Form {
  uint8_t Length;
  char Bytes[3];
};

const Utf8Form* Utf8Forms() {
  static Utf8Form forms[256];
  static bool made = false;
  if (!made) {
    for (int c = 0; c < 256; ++c) {
      std::string s;
      AppendUtf8(s, Cp437ToUnicode(uint8_t(c)));
      forms[c].Length = uint8_t(s.size());
      for (size_t i = 0; i < s.size(); ++i) forms[c].Bytes[i] = s[i];
    }
    made = true;
  }
  return forms;
}

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // console errors are ignored, as on DOS
    }
  }
}

}  // namespace

void SetUpConsole() {
  terminal = isatty(STDOUT_FILENO);
  ResetConsoleRow(row);
  pending.clear();
  pending.reserve(kFileBufferBytes);
}

void FlushConsole() {
  if (!pending.empty()) WriteAll(pending.data(), pending.size());
  pending.clear();
  lastFlush = Now();
}

void TickConsole() {
  if (terminal && !pending.empty() && Now() - lastFlush >= kTerminalDelayNanoseconds) FlushConsole();
}

void WriteConsole(ByteSpan bytes) {
  TrackConsoleBytes(row, bytes);
  const Utf8Form* forms = Utf8Forms();
  // A run of ASCII goes as it is; other bytes are converted on the stack.
  for (uint32_t at = 0; at < bytes.Length;) {
    uint32_t run = at;
    while (run < bytes.Length && bytes.Data[run] < 0x80) ++run;
    pending.append(reinterpret_cast<const char*>(bytes.Data) + at, run - at);
    char piece[3 * 64];
    size_t n = 0;
    for (at = run; at < bytes.Length && bytes.Data[at] >= 0x80 && n + 3 <= sizeof piece; ++at) {
      const Utf8Form& form = forms[bytes.Data[at]];
      memcpy(piece + n, form.Bytes, 3);
      n += form.Length;
    }
    pending.append(piece, n);
  }
  bool lineEnd = memchr(bytes.Data, '\n', bytes.Length) != nullptr;
  if (terminal ? lineEnd || Now() - lastFlush >= kTerminalDelayNanoseconds : pending.size() >= kFileBufferBytes)
    FlushConsole();
}

void DosWriteOutput(ByteSpan bytes) {
  CheckBreak();
  WriteConsole(bytes);
}

int32_t DosReadInputByte() {
  CheckBreak();
  FlushConsole();
  if (lineFeedOwed) {
    lineFeedOwed = false;
    lastWasReturn = false;
    return '\n';
  }
  for (;;) {
    // The wait is in the poll, which a break always ends; the read then
    // finds a byte or the end.
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    PollOrBreak(&p, 1, -1);
    uint8_t c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      if (c == '\n' && !lastWasReturn) {
        lineFeedOwed = true;
        c = '\r';
      }
      lastWasReturn = c == '\r';
      return c;
    }
    if (n == 0 || errno != EINTR) return -1;
    CheckBreak();
  }
}

uint8_t BiosCursorColumn() { return row.Column; }

void BiosSetCursorColumn(uint8_t column) {
  CheckBreak();
  uint8_t bytes[kScreenColumns + 1];
  uint32_t n = CursorMoveBytes(row, column, bytes);
  WriteConsole(ByteSpan{bytes, n});
}
