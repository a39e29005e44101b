/*
 * Reads one extended attribute through a raw getxattrat call wrapped for ReadGrowing, which
 * retries with a larger buffer; builds other than x86-64 Linux answer Unsupported without trying.
 */
#include "platform/posix/hostfs/extended.h"

#include <errno.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hostfs {

#if defined(__linux__) && defined(__x86_64__)
namespace {

// getxattrat's argument block.
struct XattrArgs {
  uint64_t Value;
  uint32_t Size;
  uint32_t Flags;
};
constexpr long kGetxattrat = 464;

// Follows a link in `name`, as the zero flags ask. Failure is -1 with errno set, which ReadGrowing
// needs to tell ERANGE from the rest.
ssize_t GetAt(int directory, const char* name, const char* attribute, void* buffer, size_t size) {
  XattrArgs args{reinterpret_cast<uintptr_t>(buffer), uint32_t(size), 0};
  return syscall(kGetxattrat, directory, name, 0, attribute, &args, sizeof args);
}

}  // namespace

ExtendedRead ReadExtendedAt(int directory, const char* name, const char* attribute, std::string& value) {
  errno = 0;
  if (ReadGrowing([&](void* buffer, size_t size) { return GetAt(directory, name, attribute, buffer, size); }, value))
    return ExtendedRead::Value;
  // ENOSYS concerns the kernel, not this entry; a missing attribute (ENODATA) or a refused read
  // gives None.
  return errno == ENOSYS ? ExtendedRead::Unsupported : ExtendedRead::None;
}
#else
ExtendedRead ReadExtendedAt(int, const char*, const char*, std::string&) { return ExtendedRead::Unsupported; }
#endif

}  // namespace hostfs
