/*
 * Loops over pread and pwrite that move pointer, offset and count on by what each call
 * transferred; the descriptor's own file position is neither used nor changed.
 */
#include "platform/posix/hostfs/positioned.h"

#include <errno.h>
#include <unistd.h>

namespace hostfs {

bool ReadAt(int descriptor, uint8_t* buffer, uint32_t count, uint64_t offset) {
  while (count > 0) {
    ssize_t n = pread(descriptor, buffer, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero from pread is the end of the file; bytes read before it stay in the buffer.
    if (n <= 0) return false;
    buffer += n;
    offset += uint64_t(n);
    count -= uint32_t(n);
  }
  return true;
}

bool WriteAt(int descriptor, const uint8_t* bytes, uint32_t count, uint64_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(descriptor, bytes, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += uint64_t(n);
    count -= uint32_t(n);
  }
  return true;
}

bool ReadDescriptorAt(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  return ReadAt(*static_cast<int*>(context), buffer, count, offset);
}

}  // namespace hostfs
