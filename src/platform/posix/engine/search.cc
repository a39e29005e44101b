// Whether a file's bytes hold one of a few patterns, for the workers: the
// file is read once, front to back, in large blocks, each searched with the
// last (longest pattern - 1) bytes of the one before kept in front. A
// folded search passes every byte through the fold map first, in place.
// The library's memmem is linear in the worst case.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/engine/search.h"

namespace ahead {

namespace {

// Whether a fold map takes ASCII to upper case and leaves the rest of
// ASCII alone, as the national foldings do.
bool FoldsAsciiUp(const uint8_t* fold) {
  for (unsigned c = 0; c < 0x80; ++c)
    if (fold[c] != ((c >= 'a' && c <= 'z') ? c - 32 : c)) return false;
  return true;
}

// Passes bytes through a fold map, in place. With `asciiUp`, eight bytes
// without a byte from 0x80 up are folded at once: lower-case letters are
// those that reach 'a' and not 'z' + 1 when added to, and lose bit 5.
void FoldBytes(uint8_t* bytes, size_t length, const uint8_t* fold, bool asciiUp) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  if (asciiUp) {
    for (; i + 8 <= length; i += 8) {
      uint64_t x;
      memcpy(&x, bytes + i, 8);
      if (x & kHigh) {
        for (size_t j = i; j < i + 8; ++j) bytes[j] = fold[bytes[j]];
        continue;
      }
      uint64_t fromA = x + (0x80 - 'a') * kOnes, pastZ = x + (0x80 - 'z' - 1) * kOnes;
      x ^= ((fromA & ~pastZ) & kHigh) >> 2;
      memcpy(bytes + i, &x, 8);
    }
  }
  for (; i < length; ++i) bytes[i] = fold[bytes[i]];
}

}  // namespace

bool Occurs(const uint8_t* bytes, size_t length, const std::string& pattern, const uint8_t* fold) {
  if (pattern.empty()) return true;
  if (length < pattern.size()) return false;  // also: no bytes, perhaps no pointer
  if (!fold) return memmem(bytes, length, pattern.data(), pattern.size()) != nullptr;
  std::vector<uint8_t> folded(bytes, bytes + length);
  FoldBytes(folded.data(), folded.size(), fold, FoldsAsciiUp(fold));
  return memmem(folded.data(), folded.size(), pattern.data(), pattern.size()) != nullptr;
}

int8_t SearchFile(int descriptor, int64_t size, const std::vector<std::string>& patterns, const uint8_t* fold,
                  const std::atomic<bool>& stop) {
  size_t longest = 0;
  for (const std::string& p : patterns) {
    if (p.empty()) return 1;
    if (p.size() > longest) longest = p.size();
  }
  if (longest == 0) return 0;
  size_t keep = longest - 1;
  thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < keep + kSearchBlockBytes) buffer.resize(keep + kSearchBlockBytes);
  uint8_t* block = buffer.data();
  size_t kept = 0;
  int64_t done = 0;
  bool blocking = false;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return -1;
    ssize_t got = read(descriptor, block + kept, kSearchBlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && !blocking) {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        blocking = true;
        continue;
      }
      return 0;
    }
    if (got == 0) return 0;
    if (fold) {
      thread_local const uint8_t* known = nullptr;
      thread_local bool asciiUp = false;
      if (fold != known) {
        asciiUp = FoldsAsciiUp(fold);
        known = fold;
      }
      FoldBytes(block + kept, size_t(got), fold, asciiUp);
    }
    size_t length = kept + size_t(got);
    for (const std::string& p : patterns)
      if (memmem(block, length, p.data(), p.size())) return 1;
    done += got;
    // A short read that reaches the size the file had at its open is
    // the end: no read to hear it again.
    if (size_t(got) < kSearchBlockBytes && done == size) return 0;
    kept = length < keep ? length : keep;
    memmove(block, block + length - kept, kept);
  }
}

}  // namespace ahead
