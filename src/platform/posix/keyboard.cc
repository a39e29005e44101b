// The keyboard over /dev/tty, never standard input, so the pager works with
// redirected input. The terminal is in raw mode only while the pager waits
// (and keeps its signal keys, so Ctrl-C still breaks); the wait blocks in
// poll() instead of spinning. Held Shift, Ctrl and Alt keys are read on a
// Linux virtual console (TIOCLINUX shift state) and nowhere else; held lock
// keys cannot be seen there either. Without a controlling terminal the
// pager does not wait: a key (Enter) is always there.
#include "platform/posix/keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#endif

#include "platform/dos_services.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/signals.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint16_t kEscKeyCode = 0x011B;
constexpr uint16_t kEnterKeyCode = 0x1C0D;
constexpr uint16_t kBackspaceKeyCode = 0x0E08;
constexpr uint16_t kTabKeyCode = 0x0F09;
constexpr uint16_t kSpaceKeyCode = 0x3920;
// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int kSequenceWaitMilliseconds = 50;
// How often a virtual console's shift state is read while waiting.
constexpr int kShiftPollMilliseconds = 50;
// BIOS keyboard status bits (byte 0x17 low, 0x18 high).
constexpr uint16_t kRightShift = 0x0001, kLeftShift = 0x0002, kCtrl = 0x0004, kAlt = 0x0008;
constexpr uint16_t kLeftCtrl = 0x0100, kLeftAlt = 0x0200;

int tty = -1;
bool opened = false;
bool noTerminal = false;
bool virtualConsole = false;
bool raw = false;
struct termios saved;
std::string pending;  // bytes read from the terminal, not yet taken as keys

void Open() {
  if (opened) return;
  opened = true;
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) {
    noTerminal = true;
    return;
  }
#if defined(__linux__)
  char type;
  virtualConsole = ioctl(tty, KDGKBTYPE, &type) == 0;
#endif
}

void LoseTerminal() {
  noTerminal = true;
  raw = false;
}

void EnterRaw() {
  if (raw || noTerminal) return;
  if (tcgetattr(tty, &saved) != 0) {
    LoseTerminal();
    return;
  }
  struct termios t = saved;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
  t.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (tcsetattr(tty, TCSANOW, &t) == 0) raw = true;
}

void LeaveRaw() {
  if (!raw) return;
  tcsetattr(tty, TCSANOW, &saved);
  raw = false;
}

// Waits up to `milliseconds` (-1: without end) for bytes and reads what is
// there. Returns whether bytes came.
bool ReadTerminal(int milliseconds) {
  struct pollfd p = {tty, POLLIN, 0};
  // A signal that is not a break (the terminal resized) does not end the
  // wait: an escape sequence cut short there would read as Esc.
  int ready;
  do {
    ready = PollOrBreak(&p, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    if (errno == EINTR) CheckBreak();
    return false;
  }
  if (ready == 0) return false;
  if (!(p.revents & POLLIN)) {
    LoseTerminal();
    return false;
  }
  char buffer[64];
  ssize_t n = read(tty, buffer, sizeof buffer);
  if (n > 0) {
    pending.append(buffer, size_t(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) LoseTerminal();
  return false;
}

uint16_t ScanOnly(uint8_t scan) { return uint16_t(scan << 8); }

// The key of the final byte of a CSI or SS3 sequence, with its number.
uint16_t SequenceKey(uint8_t final, int number) {
  switch (final) {
    case 'A': return ScanOnly(0x48);
    case 'B': return ScanOnly(0x50);
    case 'C': return ScanOnly(0x4D);
    case 'D': return ScanOnly(0x4B);
    case 'H': return ScanOnly(0x47);
    case 'F': return ScanOnly(0x4F);
    case 'P': return ScanOnly(0x3B);
    case 'Q': return ScanOnly(0x3C);
    case 'R': return ScanOnly(0x3D);
    case 'S': return ScanOnly(0x3E);
    case '~':
      switch (number) {
        case 1: case 7: return ScanOnly(0x47);
        case 2: return ScanOnly(0x52);
        case 3: return ScanOnly(0x53);
        case 4: case 8: return ScanOnly(0x4F);
        case 5: return ScanOnly(0x49);
        case 6: return ScanOnly(0x51);
        default: return 0;
      }
    default:
      return 0;
  }
}

uint16_t PlainKey(uint8_t c) {
  switch (c) {
    case '\r': case '\n': return kEnterKeyCode;
    case 0x7F: case 0x08: return kBackspaceKeyCode;
    case '\t': return kTabKeyCode;
    case ' ': return kSpaceKeyCode;
    default: return c;
  }
}

}  // namespace

size_t ParseKey(const std::string& bytes, bool final, uint16_t& key) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (n == 0) return 0;
  if (s[0] == kEsc) {
    if (n == 1 || s[1] == kEsc || s[1] < 0x20 || s[1] > 0x7E) {
      if (n == 1 && !final) return 0;
      key = kEscKeyCode;
      return 1;
    }
    if (s[1] == '[' || s[1] == 'O') {
      // CSI: parameters and intermediates, then a final byte 0x40-0x7E.
      // SS3: one byte.
      size_t i = 2;
      int number = 0;
      if (s[1] == '[')
        while (i < n && s[i] >= 0x20 && s[i] <= 0x3F) {
          if (s[i] >= '0' && s[i] <= '9' && number < 1000) number = number * 10 + (s[i] - '0');
          ++i;
        }
      if (i >= n) {
        if (!final) return 0;
        key = 0;
        return n;
      }
      key = SequenceKey(s[i], number);
      return i + 1;
    }
    key = 0;  // Alt and a key
    return 2;
  }
  if (s[0] >= 0x80) {
    uint32_t u;
    size_t length = DecodeUtf8(s, n, u);
    if (length == 0) {
      size_t expected = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
      if (n < expected && !final) return 0;
      key = s[0];
      return 1;
    }
    uint8_t c;
    key = UnicodeToCp437(u, c) ? c : 0;
    return length;
  }
  key = PlainKey(s[0]);
  return 1;
}

void RestoreKeyboard() { LeaveRaw(); }

void RestoreKeyboardFromSignal() {
  if (raw) tcsetattr(tty, TCSANOW, &saved);
}

uint16_t BiosKeyboardFlags() {
  CheckBreak();
  Open();
  uint16_t flags = 0;
#if defined(__linux__)
  char state = TIOCL_GETSHIFTSTATE;
  if (virtualConsole && ioctl(tty, TIOCLINUX, &state) == 0) {
    unsigned shift = uint8_t(state);
    if (shift & (1u << KG_SHIFTR)) flags |= kRightShift;
    if (shift & (1u << KG_SHIFTL) || (shift & (1u << KG_SHIFT) && !(shift & (1u << KG_SHIFTR))))
      flags |= kLeftShift;
    if (shift & (1u << KG_CTRL)) flags |= kCtrl;
    if (shift & (1u << KG_CTRLL)) flags |= kLeftCtrl;
    if (shift & (1u << KG_ALT)) flags |= kAlt | kLeftAlt;
    if (shift & (1u << KG_ALTGR)) flags |= kAlt;
  }
#endif
  // A held key ends the wait without taking a keystroke.
  if (flags) LeaveRaw();
  return flags;
}

// The terminal goes raw before the held text (the prompt) is written out:
// a key typed the moment the prompt shows is then never echoed onto the
// prompt's row, where the row's text would no longer be what was written.
bool BiosKeyWaiting() {
  CheckBreak();
  Open();
  EnterRaw();
  FlushConsole();
  if (noTerminal) return true;
  if (pending.empty()) ReadTerminal(0);
  return noTerminal || !pending.empty();
}

uint16_t BiosReadKey() {
  CheckBreak();
  Open();
  EnterRaw();
  FlushConsole();
  uint16_t key;
  for (;;) {
    if (noTerminal) {
      key = kEnterKeyCode;
      break;
    }
    size_t length = ParseKey(pending, false, key);
    if (length == 0 && !pending.empty() && !ReadTerminal(kSequenceWaitMilliseconds))
      length = ParseKey(pending, true, key);
    if (length > 0) {
      pending.erase(0, length);
      break;
    }
    if (pending.empty()) ReadTerminal(-1);
  }
  LeaveRaw();
  return key;
}

void BiosIdle() {
  CheckBreak();
  Open();
  if (!noTerminal && pending.empty()) EnterRaw();
  FlushConsole();
  if (noTerminal || !pending.empty()) return;
  struct pollfd p = {tty, POLLIN, 0};
  if (PollOrBreak(&p, 1, virtualConsole ? kShiftPollMilliseconds : -1) > 0 && !(p.revents & POLLIN))
    LoseTerminal();
}
