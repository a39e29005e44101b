// The console over standard output and input.
//
// Output: each code page 437 byte becomes its UTF-8 form; control bytes
// (carriage return, line feed, ...) stay as they are. What standard output
// carries is chosen at start (see ConsoleMode):
// - a screen (a terminal, or any output with LUPOR_OUTPUT=dos): the cursor
//   column comes from the tracked row (platform/console_row.h), and the
//   cursor moves within the row only with plain characters, never escape
//   sequences. The screen's size is the terminal's (TIOCGWINSZ, asked again
//   after SIGWINCH), 80 x 25 when it is not a terminal or does not say.
// - plain text (a pipe or file, or LUPOR_OUTPUT=text): the core writes no
//   progress line, cursor moves, fills or prompts, and every carriage
//   return is dropped, so lines end in a line feed alone.
// On a terminal every line end is written at once, other text (the
// progress line's rewrites) at most kTerminalDelay later, and anything
// held back before a service that may take a while or any wait; to a file
// or pipe output is fully buffered.
//
// Input: one byte at a time from standard input; a line feed not preceded
// by a carriage return is read as carriage return and line feed, the line
// end DOS gives.
#include "platform/posix/console.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lang/host_texts.h"
#include "platform/console_row.h"
#include "platform/dos_services.h"
#include "platform/posix/code_page.h"
#include "platform/posix/signals.h"

namespace {

constexpr size_t kFileBufferBytes = 64 * 1024;

ConsoleRow row;
bool terminal = false;
bool plainText = false;
ScreenSize screen = {kDefaultScreenColumns, kDefaultScreenRows};
// Set by SIGWINCH: the terminal's size is to be asked again.
volatile sig_atomic_t resized = 0;
// Standard output is a pipe, socket or device, where a write can wait.
bool outputMayBlock = false;

// Whether a file is the null device, which takes every write at once, as
// a file does: a run whose output goes there to have only its exit code
// (the count found) writes whole buffers, without a poll before each.
bool IsNullDevice(const struct stat& info) {
  struct stat null;
  return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == info.st_rdev;
}
// A break is being taken: output is written only as far as it goes at once.
bool dropping = false;
// The converted output held back: its first `held` bytes, of which the
// first `written` are out. The buffer only grows (a write of more than it
// has room for), so holding text costs no clearing of bytes.
std::vector<char> pending;
size_t held = 0;
size_t written = 0;
int64_t lastFlush = 0;
// Standard output has gone (its reader closed the pipe): nothing more is
// written.
bool outputGone = false;
// A write to standard output failed for another reason than a reader that
// has gone: what was listed is incomplete.
bool outputFailed = false;
// What the run writes is all it does (WalkPlan::OnlyShows).
bool runOnlyShows = false;
// The terminal echoed the break key ("^C") behind the cursor.
bool breakEchoed = false;
// Columns the terminal's echo of the break key takes: 2 for "^C".
uint8_t breakEchoColumns = 0;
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

// The position of the last line feed in pending[from, to), or `to` when
// there is none.
size_t LastLineEnd(size_t from, size_t to) {
  for (size_t at = to; at > from; --at)
    if (pending[at - 1] == '\n') return at - 1;
  return to;
}

// The leading bytes of `bytes` that are their own UTF-8 and that the row
// takes as they are: 0Eh to 7Fh (no carriage return, line feed or byte of
// 80h and above), eight at a time.
size_t PlainRun(const uint8_t* bytes, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    memcpy(&word, bytes + at, 8);
    if ((word | ((word - kOnes * 0x0E) & ~word)) & kHighs) break;
  }
  while (at < length && bytes[at] >= 0x0E && bytes[at] < 0x80) ++at;
  return at;
}

// Writes `pending` out from `written` on. Output that can block (a pipe, a
// terminal) is awaited in a poll that a break ends, and then written in
// pieces the kernel takes without waiting, so that Ctrl-C works also while
// nobody reads the output. Once a break is being taken nothing waits: what
// cannot be written at once is dropped.
void WriteAll() {
  while (written < held) {
    size_t size = held - written;
    if (outputMayBlock || dropping) {
      // A look that does not wait comes first: most of the time the output
      // takes the piece at once, and only a wait needs the breaks let in.
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      int ready = poll(&p, 1, 0);
      if (dropping ? ready <= 0 : ready <= 0 && PollOrBreak(&p, 1, -1) < 0) {
        if (dropping || errno != EINTR) return;
        continue;
      }
      if (size > PIPE_BUF) size = PIPE_BUF;
      // A piece ends at a line end where it holds one: a break that stops
      // the writing then leaves whole lines behind, not a cut row.
      size_t lineEnd = LastLineEnd(written, written + size);
      if (lineEnd < written + size) size = lineEnd + 1 - written;
    }
    ssize_t n = write(STDOUT_FILENO, pending.data() + written, size);
    if (n > 0) {
      written += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      if (!dropping) CheckBreak();
    } else if (n < 0 && errno == EAGAIN && !dropping) {
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      PollOrBreak(&p, 1, -1);
    } else {
      // Once the pipe's reader has gone nobody sees the rest; any other
      // error (a full disk, a file size limit) loses lines that somebody
      // meant to keep, and the run ends with a message and exit code 255.
      // Either way nothing more is written, and a run that does nothing
      // else ends at once, as a break ends it, instead of walking on for
      // nobody.
      outputGone = true;
      if (!(n < 0 && errno == EPIPE)) outputFailed = true;
      if (runOnlyShows) BreakPending = 1;
      return;
    }
  }
}

void OnResize(int) { resized = 1; }

// The terminal's size, or 80 x 25 where it does not tell.
ScreenSize AskScreenSize() {
  ScreenSize size = {kDefaultScreenColumns, kDefaultScreenRows};
  struct winsize window;
  if (!terminal || ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_col > 0) size.Columns = window.ws_col > kMaxScreenColumns ? kMaxScreenColumns : uint8_t(window.ws_col);
  if (window.ws_row > 0) size.Rows = window.ws_row > 255 ? 255 : uint8_t(window.ws_row);
  return size;
}

void WatchResizes() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace

bool ParseConsoleMode(const char* setting, ConsoleMode& mode, std::string& error) {
  std::string value = setting ? setting : "";
  if (value.empty()) {
    mode = ConsoleMode::Automatic;
  } else if (value == "dos") {
    mode = ConsoleMode::DosScreen;
  } else if (value == "text") {
    mode = ConsoleMode::PlainText;
  } else {
    error = "\"" + VisibleText(value) + "\"" + HostTexts.OutputValues;
    return false;
  }
  return true;
}

void SetUpConsole(ConsoleMode mode) {
  terminal = isatty(STDOUT_FILENO);
  plainText = mode == ConsoleMode::PlainText || (mode == ConsoleMode::Automatic && !terminal);
  if (terminal && !plainText) WatchResizes();
  resized = 0;
  screen = plainText ? ScreenSize{kDefaultScreenColumns, kDefaultScreenRows} : AskScreenSize();
  ResetConsoleRow(row, screen.Columns);
  struct termios terminalMode;
  breakEchoColumns = terminal && !plainText && tcgetattr(STDOUT_FILENO, &terminalMode) == 0 &&
                             (terminalMode.c_lflag & ISIG) && (terminalMode.c_lflag & ECHO) &&
                             (terminalMode.c_lflag & ECHOCTL)
                         ? 2
                         : 0;
  struct stat info;
  outputMayBlock = fstat(STDOUT_FILENO, &info) != 0 || !(S_ISREG(info.st_mode) || IsNullDevice(info));
  dropping = false;
  breakEchoed = false;
  outputGone = false;
  outputFailed = false;
  runOnlyShows = false;
  held = 0;
  written = 0;
  if (pending.size() < kFileBufferBytes) pending.resize(kFileBufferBytes);
}

ScreenSize BiosScreenSize() {
  if (resized) {
    resized = 0;
    screen = AskScreenSize();
    SetConsoleRowWidth(row, screen.Columns);
  }
  return screen;
}

bool DosPlainTextOutput() { return plainText; }

void FlushConsole() {
  if (held) WriteAll();
  held = 0;
  written = 0;
  lastFlush = Now();
}

void StopWaitingForOutput() {
  dropping = true;
  // On a terminal the row the break came on shows what it showed then,
  // with the break key's echo behind it: the rest of that row is not
  // written after the echo.
  if (terminal) {
    size_t lineEnd = LastLineEnd(written, held);
    held = lineEnd < held ? lineEnd + 1 : written;
  }
}

uint8_t BiosBreakEchoColumns() { return breakEchoColumns; }

bool ConsoleOutputFailed() { return outputFailed; }

void NoteRunOnlyShows(bool onlyShows) {
  runOnlyShows = onlyShows;
  if (outputGone && runOnlyShows) BreakPending = 1;
}

void NoteBreakEchoed() {
  struct termios mode;
  breakEchoed = terminal && tcgetattr(STDOUT_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) && (mode.c_lflag & ECHOCTL);
}

void EndConsoleRow() {
  if ((terminal || plainText) && (row.Column != 0 || breakEchoed)) WriteConsole(SpanOf("\r\n"));
}

void TickConsole() {
  if (terminal && held) FlushConsole();
}

void WriteConsole(ByteSpan bytes) {
  if (outputGone) {
    TrackConsoleBytes(row, bytes);
    return;
  }
  // Converted straight into the held text, which has room for the most
  // the bytes can take (three each), and tracked on the way: runs of
  // plain ASCII are copied as they are, the rest byte by byte (plain text
  // drops the carriage returns).
  // Held text that would not leave room goes out first, so the buffer
  // grows only for a write larger than itself.
  if (pending.size() - held < 3 * size_t(bytes.Length)) {
    FlushConsole();
    if (outputGone) {
      TrackConsoleBytes(row, bytes);
      return;
    }
    if (pending.size() < 3 * size_t(bytes.Length)) pending.resize(3 * size_t(bytes.Length));
  }
  const Utf8Form* forms = Utf8Forms();
  char* out = pending.data() + held;
  const uint8_t* at = bytes.Data;
  const uint8_t* end = at + bytes.Length;
  while (at < end) {
    size_t run = PlainRun(at, size_t(end - at));
    if (run) {
      TrackShownBytes(row, at, uint32_t(run));
      memcpy(out, at, run);
      out += run;
      at += run;
      if (at == end) break;
    }
    uint8_t c = *at++;
    TrackConsoleByte(row, c);
    if (c >= 0x80) {
      const Utf8Form& form = forms[c];
      memcpy(out, form.Bytes, 3);
      out += form.Length;
    } else if (c != '\r' || !plainText) {
      *out++ = char(c);
    }
  }
  held = size_t(out - pending.data());
  bool flush = terminal ? (bytes.Length && memchr(bytes.Data, '\n', bytes.Length)) || Now() - lastFlush >= kTerminalDelayNanoseconds
                        : held >= kFileBufferBytes;
  if (flush) FlushConsole();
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
  if (plainText) return;
  uint8_t bytes[kMaxScreenColumns + 1];
  uint32_t n = CursorMoveBytes(row, column, bytes);
  WriteConsole(ByteSpan{bytes, n});
}
