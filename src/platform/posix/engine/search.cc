// The workers' search: each file is read once, front to back, in large
// blocks into a buffer of the thread's own, and each block is handed to the
// core's search with what the one before kept in front of it.
#include "platform/posix/engine/search.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace ahead {

SearchPatterns::SearchPatterns(const std::vector<std::string>& patterns, bool folded, bool& fits)
    : texts_(patterns) {
  std::vector<ByteSpan> spans;
  for (const std::string& text : texts_)
    spans.push_back(ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())});
  fits = PrepareContentPatterns(spans.data(), uint32_t(spans.size()), folded, prepared_);
}

std::shared_ptr<const SearchPatterns> PreparePatterns(const std::vector<std::string>& patterns, bool folded) {
  // The search counts a pattern's bytes and a block's in 32 bits.
  constexpr size_t kLongestPattern = size_t(1) << 30;
  for (const std::string& text : patterns)
    if (text.size() > kLongestPattern) return nullptr;
  bool fits = false;
  auto made = std::make_shared<const SearchPatterns>(patterns, folded, fits);
  return fits ? made : nullptr;
}

int8_t SearchFile(int descriptor, int64_t size, const SearchPatterns* patterns, const std::atomic<bool>& stop) {
  if (!patterns) return -1;
  const ContentPatterns& prepared = patterns->Prepared();
  if (prepared.Empty) return 1;
  if (prepared.Usable == 0) return 0;
  thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < prepared.Carry + kSearchBlockBytes) buffer.resize(prepared.Carry + kSearchBlockBytes);
  ContentScan scan;
  BeginContentScan(scan);
  int64_t done = 0;
  bool blocking = false;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return -1;
    ssize_t got = read(descriptor, buffer.data() + scan.Kept, kSearchBlockBytes);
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
    if (ContentBlockHolds(prepared, scan, buffer.data(), uint32_t(got))) return 1;
    done += got;
    // A short read that reaches the size the file had at its open is
    // the end: no read to hear it again.
    if (size_t(got) < kSearchBlockBytes && done == size) return 0;
  }
}

}  // namespace ahead
