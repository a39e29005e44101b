/*
 * Reads one extended attribute of a directory entry through a raw system call, first into a small
 * stack buffer and, when that is too short, again into a heap buffer of the size the kernel
 * reports. Anywhere but on x86-64 Linux the same function just answers Unsupported.
 */
#include "platform/posix/engine/extended.h"

#include <errno.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace ahead {

#if defined(__linux__) && defined(__x86_64__)
namespace {

// getxattrat's argument block.
struct XattrArgs {
  uint64_t Value;
  uint32_t Size;
  uint32_t Flags;
};
constexpr long kGetxattrat = 464;

ssize_t GetAt(int directory, const char* name, const char* attribute, void* buffer, size_t size) {
  XattrArgs args{reinterpret_cast<uintptr_t>(buffer), uint32_t(size), 0};
  return syscall(kGetxattrat, directory, name, 0, attribute, &args, sizeof args);
}

}  // namespace

ExtendedRead ReadExtendedAt(int directory, const char* name, const char* attribute, std::string& value) {
  char buffer[256];
  ssize_t n = GetAt(directory, name, attribute, buffer, sizeof buffer);
  if (n < 0 && errno == ENOSYS) return ExtendedRead::Unsupported;
  if (n >= 0) {
    value.assign(buffer, size_t(n));
    return ExtendedRead::Value;
  }
  // ERANGE means the value exists but is longer than the 256-byte buffer; other errors count as no
  // attribute.
  if (errno != ERANGE) return ExtendedRead::None;
  ssize_t size = GetAt(directory, name, attribute, nullptr, 0);
  if (size <= 0) return ExtendedRead::None;
  std::vector<char> big(static_cast<size_t>(size));
  n = GetAt(directory, name, attribute, big.data(), big.size());
  if (n < 0) return ExtendedRead::None;
  // The value can shrink between the two calls, so n, not the buffer's size, gives its length.
  value.assign(big.data(), size_t(n));
  return ExtendedRead::Value;
}
#else
ExtendedRead ReadExtendedAt(int, const char*, const char*, std::string&) { return ExtendedRead::Unsupported; }
#endif

}  // namespace ahead
