// Whether a file's bytes hold one of a few patterns, for the workers: the
// file is read once, front to back, in large blocks, each searched with the
// last (longest pattern - 1) bytes of the one before kept in front. A
// folded search passes every byte through the fold map first, in place.
// A block is searched sixteen places at a time on the pattern's first and
// last byte; a text that keeps passing that test and failing the full
// comparison is handed to the library's memmem, linear in the worst case.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
    // Sixteen at a time: all below 0x80, so a signed comparison finds the
    // lower-case letters.
    const __m128i beforeA = _mm_set1_epi8('a' - 1), afterZ = _mm_set1_epi8('z' + 1), caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= length; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (_mm_movemask_epi8(x)) {
        for (size_t j = i; j < i + 16; ++j) bytes[j] = fold[bytes[j]];
        continue;
      }
      __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(x, beforeA), _mm_cmplt_epi8(x, afterZ));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_xor_si128(x, _mm_and_si128(lower, caseBit)));
    }
#endif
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

// Whether pattern [0, m) occurs in bytes [0, length). Places whose first
// and last byte match are compared in full; each failed comparison spends
// from a budget that every sixteen places passed refill, and once it is
// spent the rest goes to memmem, so the search stays linear.
bool Holds(const uint8_t* bytes, size_t length, const uint8_t* p, size_t m) {
  if (m == 0) return true;
  if (length < m) return false;
  if (m == 1) return memchr(bytes, p[0], length) != nullptr;
  size_t places = length - m + 1, i = 0;
#if defined(__SSE2__)
  constexpr size_t kBudgetPerBlock = 64;
  size_t budget = 4096;
  const __m128i first = _mm_set1_epi8(char(p[0])), last = _mm_set1_epi8(char(p[m - 1]));
  for (; i + 16 <= places; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + m - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask) {
      size_t at = i + size_t(__builtin_ctz(mask));
      if (memcmp(bytes + at + 1, p + 1, m - 2) == 0) return true;
      if (budget < m) return memmem(bytes + i, length - i, p, m) != nullptr;
      budget -= m;
      mask &= mask - 1;
    }
    budget += kBudgetPerBlock;
  }
#endif
  for (; i < places; ++i)
    if (bytes[i] == p[0] && bytes[i + m - 1] == p[m - 1] && memcmp(bytes + i + 1, p + 1, m - 2) == 0) return true;
  return false;
}

bool Holds(const uint8_t* bytes, size_t length, const std::string& pattern) {
  return Holds(bytes, length, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size());
}

}  // namespace

bool Occurs(const uint8_t* bytes, size_t length, const std::string& pattern, const uint8_t* fold) {
  if (pattern.empty()) return true;
  if (length < pattern.size()) return false;  // also: no bytes, perhaps no pointer
  if (!fold) return Holds(bytes, length, pattern);
  std::vector<uint8_t> folded(bytes, bytes + length);
  FoldBytes(folded.data(), folded.size(), fold, FoldsAsciiUp(fold));
  return Holds(folded.data(), folded.size(), pattern);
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
      if (Holds(block, length, p)) return 1;
    done += got;
    // A short read that reaches the size the file had at its open is
    // the end: no read to hear it again.
    if (size_t(got) < kSearchBlockBytes && done == size) return 0;
    kept = length < keep ? length : keep;
    memmove(block, block + length - kept, kept);
  }
}

}  // namespace ahead
