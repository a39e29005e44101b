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

bool Occurs(const uint8_t* bytes, size_t length, const std::string& pattern, const uint8_t* fold) {
  if (pattern.empty()) return true;
  if (!fold) return memmem(bytes, length, pattern.data(), pattern.size()) != nullptr;
  std::vector<uint8_t> folded(bytes, bytes + length);
  for (uint8_t& b : folded) b = fold[b];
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
    if (fold)
      for (uint8_t* b = block + kept; b < block + kept + size_t(got); ++b) *b = fold[*b];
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
