// The pager in a real terminal: the executable runs in a tmux pane, keys
// are sent to it, and the screen and the terminal's mode are read back.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "host/host_fixture.h"

namespace {

using hosttest::TempTree;

const char kPrompt[] = "Weiter mit beliebiger Taste...";

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The target of a link under /proc/PID: "exe", "fd/N".
std::string LinkOf(pid_t pid, const std::string& name) {
  char target[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/" + name;
  ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// One tmux server of its own, with the finder running in its only pane of
// `columns` x `rows` (no status line). What the pane shows is copied into
// a file in the work directory, whose changes wake the waits.
class Pane {
 public:
  Pane(const std::string& work, const std::string& drive, const std::string& words, int columns = 80,
       int rows = 25)
      : work_(work) {
    socket_ = "lupor-test-" + std::to_string(getpid());
    changes_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (changes_ >= 0) inotify_add_watch(changes_, work.c_str(), IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE);
    std::ofstream script(work + "/run.sh");
    // The shell must outlive a Ctrl-C to write the exit code down.
    script << "trap : INT QUIT\n"
           << "stty -g > '" << work << "/before'\n"
           << "LUPOR_DRIVES='C=" << drive << "' TZ=UTC '" << hosttest::GermanExecutable() << "' " << words << "\n"
           << "echo $? > '" << work << "/rc.tmp'; stty -g > '" << work << "/after'\n"
           << "mv '" << work << "/rc.tmp' '" << work << "/rc'\n"
           << "sleep 60\n";
    script.close();
    std::ofstream(work + "/tmux.conf") << "set -g status off\n";
    Tmux("-f '" + work + "/tmux.conf' new-session -d -s pager -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " \"cd '" + drive + "' && sh '" + work + "/run.sh'\"");
    Tmux("pipe-pane -O -t pager \"cat >> '" + work + "/shown'\"");
  }
  ~Pane() {
    Tmux("kill-server");
    if (changes_ >= 0) close(changes_);
  }

  // The whole screen and what scrolled off it.
  std::string Screen() { return Capture("tmux -L " + socket_ + " capture-pane -p -S - -t pager 2>/dev/null"); }
  // What the screen shows now, without what scrolled off it.
  std::string Shown() { return Capture("tmux -L " + socket_ + " capture-pane -p -t pager 2>/dev/null"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t pager " + keys); }

  // Waits until `ready()` holds, looking again whenever the pane has
  // shown more or a file in the work directory has changed; false on time
  // out.
  bool Wait(const std::function<bool()>& ready, int seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || changes_ < 0) return false;
      struct pollfd p = {changes_, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) > 0) {
        char events[4096];
        while (read(changes_, events, sizeof events) > 0) {
        }
      }
    }
    return true;
  }
  // Waits until the screen shows `what` `times` times; false on time out.
  bool WaitFor(const std::string& what, size_t times = 1, int seconds = 15) {
    return Wait([&] { return Count(Screen(), what) >= times; }, seconds);
  }
  // The exit code once the run has ended; -1 on time out.
  int ExitCode(int seconds = 15) {
    if (!Wait([&] { return Ended(); }, seconds)) return -1;
    Settle();
    return std::stoi(hosttest::ReadBytes(work_ + "/rc"));
  }
  // Waits until the finder sleeps waiting for a key on the terminal, with
  // everything it wrote before on the screen: nothing more comes until a key
  // is pressed. False on time out.
  bool Quiet(int seconds = 15) {
    pid_t finder = Finder();
    if (finder <= 0) return false;
    std::string terminal = Tmux("display -p -t pager '#{pane_tty}'");
    terminal = terminal.substr(0, terminal.find('\n'));
    bool waiting = hosttest::WaitUntilIn(
        finder,
        [&] {
          bool onTerminal = false;
          for (pid_t thread : hosttest::Threads(finder)) {
            hosttest::SleepingCall call = hosttest::SleepingIn(finder, thread);
            if (call.Number < 0) return false;  // running, or gone
            for (unsigned long fd : hosttest::WaitedOn(finder, call))
              if (LinkOf(finder, "fd/" + std::to_string(fd)) == terminal ||
                  LinkOf(finder, "fd/" + std::to_string(fd)) == "/dev/tty")  // its controlling terminal: the pane's
                onTerminal = true;
          }
          return onTerminal;
        },
        seconds);
    return waiting && Settle();
  }
  // Waits until tmux has taken in all the pane's program has written: a
  // mark written to the terminal behind it (a window title, which shows on
  // no row) comes through after all of it.
  bool Settle() {
    std::string terminal = Tmux("display -p -t pager '#{pane_tty}'");
    terminal = terminal.substr(0, terminal.find('\n'));
    std::string mark = "lupor-settled-" + std::to_string(++marks_);
    {
      std::ofstream tty(terminal);
      tty << "\x1b]2;" << mark << "\x07" << std::flush;
    }
    return Wait([&] { return hosttest::ReadBytes(work_ + "/shown").find(mark) != std::string::npos; });
  }
  bool Ended() { return hosttest::ReadBytes(work_ + "/rc") != "<missing>"; }
  bool TerminalAsBefore() {
    std::string before = hosttest::ReadBytes(work_ + "/before");
    return before != "<missing>" && !before.empty() && before == hosttest::ReadBytes(work_ + "/after");
  }

 private:
  // Runs a tmux command and returns what it wrote.
  std::string Tmux(const std::string& arguments) {
    std::string command = "TERM=xterm tmux -L " + socket_ + " " + arguments + " 2>/dev/null; echo \"rc=$?\"";
    std::string out = Capture(command);
    size_t at = out.rfind("rc=");
    if (at == std::string::npos || out.compare(at, 5, "rc=0\n") != 0)
      std::fprintf(stderr, "failed: %s\n", command.c_str());
    return at == std::string::npos ? out : out.substr(0, at);
  }
  // The finder: the process under the pane's shell that runs the
  // executable.
  pid_t Finder() {
    pid_t shell = pid_t(atoi(Tmux("display -p -t pager '#{pane_pid}'").c_str()));
    char* executable = realpath(hosttest::GermanExecutable().c_str(), nullptr);
    if (shell <= 0 || !executable) return free(executable), -1;
    pid_t found = -1;
    if (DIR* proc = opendir("/proc")) {
      while (struct dirent* entry = readdir(proc)) {
        pid_t pid = pid_t(atoi(entry->d_name));
        if (pid <= 0 || LinkOf(pid, "exe") != executable) continue;
        for (pid_t up = pid; up > 1; up = Parent(up))
          if (up == shell) found = pid;
      }
      closedir(proc);
    }
    free(executable);
    return found;
  }
  static pid_t Parent(pid_t pid) {
    std::string stat = hosttest::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
  }
  std::string work_, socket_;
  int changes_ = -1;
  int marks_ = 0;
};

class Pager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (access(hosttest::GermanExecutable().c_str(), X_OK) != 0) GTEST_SKIP() << "lupor was not built";
    for (int i = 0; i < 60; ++i) drive.File("f" + std::to_string(100 + i) + ".txt");
  }
  TempTree drive, work;
};

TEST_F(Pager, PromptsAfterTwentyTwoLinesAKeyGoesOnEscEnds) {
  Pane pane(work.Root(), drive.Root(), "C: /PAUSE");
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  std::string first = pane.Screen();
  EXPECT_EQ(Count(first, "  C:\\F1"), 22u) << first;
  EXPECT_NE(first.find("Lupor Version 4.1"), std::string::npos);
  pane.Keys("x");
  // 24 more lines, the first of them over the prompt, then the prompt again.
  ASSERT_TRUE(pane.WaitFor("  C:\\F1", 46)) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  ASSERT_TRUE(pane.Quiet()) << pane.Screen();
  std::string second = pane.Screen();
  EXPECT_EQ(Count(second, "  C:\\F1"), 46u) << second;
  pane.Keys("Escape");
  EXPECT_EQ(pane.ExitCode(), 254) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("Programm abgebrochen.")) << pane.Screen();
  EXPECT_TRUE(pane.TerminalAsBefore());
}

TEST_F(Pager, PagesByTheTerminalsRows) {
  // 40 rows: the first prompt after 37 lines, the next 39 lines later.
  for (int i = 60; i < 100; ++i) drive.File("f" + std::to_string(100 + i) + ".txt");
  Pane pane(work.Root(), drive.Root(), "C: /N /PAUSE", 80, 40);
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  ASSERT_TRUE(pane.Quiet()) << pane.Screen();
  std::string first = pane.Screen();
  EXPECT_EQ(Count(first, "  C:\\F1"), 37u) << first;
  EXPECT_EQ(Count(first, kPrompt), 1u) << first;
  pane.Keys("x");
  // 39 more lines, the first of them over the prompt, then the prompt again.
  ASSERT_TRUE(pane.WaitFor("  C:\\F1", 76)) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  ASSERT_TRUE(pane.Quiet()) << pane.Screen();
  EXPECT_EQ(Count(pane.Screen(), "  C:\\F1"), 76u) << pane.Screen();
  pane.Keys("x");
  EXPECT_EQ(pane.ExitCode(), 100) << pane.Screen();
  // Nothing but listing lines, prompts and the report: no progress text
  // left over on any row.
  EXPECT_EQ(pane.Screen().find("Durchsuche"), std::string::npos) << pane.Screen();
}

// Every listing line is on the screen at one of the prompts or at the end,
// on a screen of 25 rows and on one of 10: nothing scrolls away unseen.
TEST_F(Pager, EveryLineIsOnTheScreenAtAPromptOrAtTheEnd) {
  for (int rows : {25, 10}) {
    TempTree here;  // its own exit code and terminal modes
    Pane pane(here.Root(), drive.Root(), "C: /N /PAUSE", 80, rows);
    std::set<std::string> seen;
    size_t listed = 0;
    for (int page = 0; page < 40; ++page) {
      pane.Wait([&] {
        return pane.Ended() || (Count(pane.Screen(), "  C:\\F1") > listed && Count(pane.Shown(), kPrompt) > 0);
      });
      bool ended = pane.Ended();
      if (ended)
        pane.Settle();
      else
        EXPECT_TRUE(pane.Quiet()) << rows << " rows, page " << page << "\n" << pane.Screen();
      std::istringstream shown(pane.Shown());
      for (std::string row; std::getline(shown, row);)
        if (row.compare(0, 7, "  C:\\F1") == 0) seen.insert(row.substr(0, row.find_last_not_of(' ') + 1));
      listed = Count(pane.Screen(), "  C:\\F1");
      if (ended) break;
      pane.Keys("x");
    }
    EXPECT_EQ(pane.ExitCode(), 60) << pane.Screen();
    for (int i = 0; i < 60; ++i) {
      std::string line = "  C:\\F" + std::to_string(100 + i) + ".TXT";
      EXPECT_EQ(seen.count(line), 1u) << rows << " rows: " << line << " was never on the screen\n" << pane.Screen();
    }
  }
}

TEST_F(Pager, EscapeSequencesAreKeysThatGoOn) {
  Pane pane(work.Root(), drive.Root(), "C: /PAUSE");
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  pane.Keys("Up");  // ESC [ A: one key, not Esc
  ASSERT_TRUE(pane.WaitFor("  C:\\F1", 46)) << pane.Screen();
  pane.Keys("F5");
  ASSERT_TRUE(pane.WaitFor("Dateien gefunden.")) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 60);
  EXPECT_TRUE(pane.TerminalAsBefore());
}

TEST_F(Pager, CtrlCAtThePromptEndsWith255AndRestoresTheTerminal) {
  Pane pane(work.Root(), drive.Root(), "C: /PAUSE");
  ASSERT_TRUE(pane.WaitFor(kPrompt)) << pane.Screen();
  pane.Keys("C-c");
  EXPECT_EQ(pane.ExitCode(), 255) << pane.Screen();
  EXPECT_TRUE(pane.TerminalAsBefore());
}

TEST_F(Pager, TheTerminalShowsUtf8AndTheProgressLineInPlace) {
  Pane pane(work.Root(), drive.Root(), "C: /GROESSE");
  EXPECT_EQ(pane.ExitCode(), 60) << pane.Screen();
  std::string screen = pane.Screen();
  EXPECT_NE(screen.find("Summe der Gr\xC3\xB6\xC3\x9F" "en aller Dateien"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Durchsuche Verzeichnis"), std::string::npos) << screen;  // blanked at the end
  EXPECT_EQ(screen.find("\x1b"), std::string::npos);
}

}  // namespace
