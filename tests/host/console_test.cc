// Console output on the host: UTF-8 on standard output, the cursor moved
// with plain characters, buffering by kind of output; the clock; and the
// stat-free find.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "platform/dos_services.h"
#include "platform/posix/console.h"
#include "platform/posix/drives.h"
#include "platform/posix/mounts.h"
#include "platform/posix/process.h"

// Counts the stats of the process: the platform's objects are linked into
// this executable, so their fstatat calls land here (the read-ahead
// engine's workers' too, hence the atomic count).
static std::atomic<int> statCount{0};
extern "C" int fstatat(int directory, const char* path, struct stat* info, int flags) {
  ++statCount;
  return int(syscall(SYS_newfstatat, directory, path, info, flags));
}

namespace {

// Standard output put onto another descriptor for the duration of a test.
class RedirectedOutput {
 public:
  explicit RedirectedOutput(int to, ConsoleMode mode = ConsoleMode::DosScreen) : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(to, STDOUT_FILENO);
    SetUpConsole(mode);
  }
  ~RedirectedOutput() {
    FlushConsole();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    SetUpConsole();
  }

 private:
  int saved_;
};

void Write(const char* text) { WriteConsole(SpanOf(text)); }

std::string ReadAvailable(int fd) {
  std::string out;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

TEST(Console, AFileGetsUtf8OnlyAtTheFlush) {
  hosttest::TempTree tree;
  std::string path = tree.Path("out.txt");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    RedirectedOutput redirect(fd);
    Write("Gr\x94\xE1" "e\r\n");
    EXPECT_EQ(hosttest::ReadBytes(path), "");  // fully buffered
    FlushConsole();
    EXPECT_EQ(hosttest::ReadBytes(path), "Gr\xC3\xB6\xC3\x9F" "e\r\n");
  }
  close(fd);
}

// What the console writes for `text` and where it leaves the row: written
// in one piece, or a byte at a time (where no run is taken at once). The
// row's cells show in the bytes that move the cursor to its last column.
std::string ConsoleBytes(const std::string& path, const std::string& text, ConsoleMode mode, bool bytewise) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string column;
  {
    RedirectedOutput redirect(fd, mode);
    if (bytewise) {
      for (char c : text) WriteConsole(ByteSpan{reinterpret_cast<const uint8_t*>(&c), 1});
    } else {
      WriteConsole(ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())});
    }
    column = std::to_string(BiosCursorColumn());
    BiosSetCursorColumn(79);
  }
  close(fd);
  return column + "|" + hosttest::ReadBytes(path);
}

TEST(Console, RunsTakenAtOnceGiveWhatBytesOneByOneGive) {
  // Runs of plain ASCII are converted and tracked eight bytes at a time:
  // the bytes that end a run (line ends, bytes of 80h and above, control
  // bytes) at every place of a word, a row that wraps, plain text's
  // dropped carriage returns.
  std::string words = "Durchsuche Verzeichnis : D:\\DIR00\\F00001.TXT [R] 7919 Byte - 24.12.2026 - 9:55:06";
  std::vector<std::string> texts = {words, "\r  " + words + "\r\nDurchsuche Verzeichnis : ", std::string(200, 'x')};
  for (size_t at = 0; at < 17; ++at) {
    for (char odd : {'\r', '\n', '\x8E', '\xE1', '\x7F', '\x0D', '\x0E', '\t', '\x1B', '\xFF'}) {
      std::string text = words;
      text[at] = odd;
      text[at + 9] = odd;
      texts.push_back(text);
    }
  }
  hosttest::TempTree tree;
  std::string path = tree.Path("out.txt");
  for (const std::string& text : texts)
    for (ConsoleMode mode : {ConsoleMode::DosScreen, ConsoleMode::PlainText})
      EXPECT_EQ(ConsoleBytes(path, text, mode, false), ConsoleBytes(path, text, mode, true))
          << ::testing::PrintToString(text) << (mode == ConsoleMode::PlainText ? " (plain text)" : "");
}

TEST(Console, TheCursorMovesWithPlainCharacters) {
  hosttest::TempTree tree;
  std::string path = tree.Path("out.txt");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    RedirectedOutput redirect(fd);
    Write("Durchsuche Verzeichnis : C:\\EIN\\LANGER\\PFAD");
    EXPECT_EQ(BiosCursorColumn(), 43);
    BiosSetCursorColumn(25);
    EXPECT_EQ(BiosCursorColumn(), 25);
    Write("C:\\\x8E");
    BiosSetCursorColumn(40);
    EXPECT_EQ(BiosCursorColumn(), 40);
  }
  close(fd);
  EXPECT_EQ(hosttest::ReadBytes(path),
            "Durchsuche Verzeichnis : C:\\EIN\\LANGER\\PFAD\rDurchsuche Verzeichnis : C:\\\xC3\x84"
            "IN\\LANGER\\P");
}

TEST(Console, ATerminalGetsEveryLineAtOnce) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    RedirectedOutput redirect(slave);
    Write("  C:\\A.TXT\r\n");
    EXPECT_EQ(ReadAvailable(master), "  C:\\A.TXT\r\r\n");  // the terminal's ONLCR adds one CR
    // Text without a line end may wait, but not past a service that may
    // take a while.
    Write("Durchsuche Verzeichnis : ");
    TickConsole();
    EXPECT_EQ(ReadAvailable(master), "Durchsuche Verzeichnis : ");
    // Nor past the terminal's delay: a write that comes that long after the
    // last write-out (at the latest the write before it) takes along what
    // waits.
    Write("C:\\");
    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    int64_t at = int64_t(due.tv_sec) * 1000000000 + due.tv_nsec + kTerminalDelayNanoseconds;
    due = {time_t(at / 1000000000), long(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    Write("DIR");
    EXPECT_EQ(ReadAvailable(master), "C:\\DIR");
  }
  close(master);
  close(slave);
}

TEST(Console, ATerminalHasTheProgressTextBeforeASlowServiceRuns) {
  // Text without a line end written just after a flush would wait for the
  // next write; a directory search or a read that takes long comes first.
  hosttest::TempTree tree;
  tree.File("big.txt", std::string(100000, 'x'));
  std::string error;
  ASSERT_TRUE(SetUpDrives(("C=" + tree.Root()).c_str(), error));
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    RedirectedOutput redirect(slave, ConsoleMode::Automatic);
    FileHandle file = DosOpen(SpanOf("C:\\BIG.TXT"), kOpenRead);
    ASSERT_GE(file, 0);
    // Each line end is written at once; the text behind it is not, until
    // the service runs.
    Write("\r\n");
    Write("Durchsuche Verzeichnis : C:\\");
    DirEntry entry;
    DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry);
    DosFindClose(entry);
    Write("\r\n");
    Write("Durchsuche Verzeichnis : C:\\DIR");
    uint8_t buffer[1024];
    EXPECT_EQ(DosRead(file, buffer, sizeof buffer), 1024);
    DosClose(file);
    EXPECT_EQ(ReadAvailable(master), "\r\r\nDurchsuche Verzeichnis : C:\\\r\r\nDurchsuche Verzeichnis : C:\\DIR");
  }
  close(master);
  close(slave);
}

TEST(Console, APipeGetsPlainTextAndATerminalItsSize) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  {
    RedirectedOutput redirect(output[1], ConsoleMode::Automatic);
    EXPECT_TRUE(DosPlainTextOutput());
    Write("\r\nLupor\r\n\r  C:\\A.TXT\r\n");
  }
  close(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "\nLupor\n  C:\\A.TXT\n");
  close(output[0]);

  int master, slave;
  struct winsize size = {};
  size.ws_col = 132;
  size.ws_row = 43;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    RedirectedOutput redirect(slave, ConsoleMode::Automatic);
    EXPECT_FALSE(DosPlainTextOutput());
    EXPECT_EQ(BiosScreenSize().Columns, 132);
    EXPECT_EQ(BiosScreenSize().Rows, 43);
    Write(std::string(131, 'x').c_str());
    EXPECT_EQ(BiosCursorColumn(), 131) << "the row is 132 columns wide";
  }
  {
    RedirectedOutput redirect(slave, ConsoleMode::PlainText);
    EXPECT_TRUE(DosPlainTextOutput());
  }
  close(master);
  close(slave);
}

TEST(Clock, IsTheHostClockInLocalTime) {
  setenv("TZ", "UTC0", 1);
  tzset();
  DosDate utcDate = DosGetDate();
  DosTime utc = DosGetTime();
  setenv("TZ", "XYZ-12", 1);  // twelve hours east
  tzset();
  DosTime east = DosGetTime();
  DosDate eastDate = DosGetDate();
  unsetenv("TZ");
  tzset();
  EXPECT_EQ((utc.Hour + 12) % 24, east.Hour);
  EXPECT_GE(utcDate.Year, 1980);
  EXPECT_LE(utcDate.Year, 2099);
  EXPECT_LE(utcDate.Weekday, 6);
  if (utc.Hour >= 12) {
    EXPECT_EQ((utcDate.Weekday + 1) % 7, eastDate.Weekday);
  } else {
    EXPECT_EQ(utcDate.Weekday, eastDate.Weekday);
  }
}

TEST(Find, CostsNoStatUntilAnEntryIsCompleted) {
  hosttest::TempTree tree;
  for (int i = 0; i < 100; ++i) tree.File("file" + std::to_string(i) + ".txt");
  tree.Dir("dir");
  tree.Link("link", "file1.txt");
  std::string error;
  ASSERT_TRUE(SetUpDrives(("C=" + tree.Root()).c_str(), error));
  statCount = 0;
  DirEntry entry;
  int found = 0;
  for (bool more = DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry); more; more = DosFindNext(entry))
    ++found;
  EXPECT_EQ(found, 102);
  EXPECT_EQ(statCount, 1);  // the link, to know what it points to
  DosFindClose(entry);
  statCount = 0;
  ASSERT_TRUE(DosFindFirst(SpanOf("C:\\*.*"), kFindAllEntries, entry));
  DosCompleteEntry(entry, kCompleteAttributes);
  EXPECT_EQ(statCount, 1);
  DosFindClose(entry);
}

}  // namespace

// A break whose signal is taken only once the wait for input has begun
// (it came after the last look at the break flag) ends the wait: the run
// ends with 255 instead of waiting for input that never comes.
TEST(Console, ABreakJustBeforeTheWaitForInputEndsIt) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a hang ends the child by SIGALRM, which fails below
    dup2(input[0], STDIN_FILENO);
    InstallBreakHandling();
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigprocmask(SIG_BLOCK, &breaks, nullptr);
    raise(SIGINT);  // pending: its handler runs only once it is unblocked
    DosReadInputByte();
    _exit(0);
  }
  close(input[0]);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(input[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
}
