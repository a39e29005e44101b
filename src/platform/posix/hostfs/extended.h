// An entry's extended attribute read relative to its directory's
// descriptor (getxattrat, Linux 6.13 and later), with no change of the
// working directory and however long the entry's whole path is. The walk's
// platform and the read-ahead workers read attributes this way.
#ifndef LUPOR_PLATFORM_POSIX_HOSTFS_EXTENDED_H
#define LUPOR_PLATFORM_POSIX_HOSTFS_EXTENDED_H

#include <errno.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace hostfs {

// Reads a value of unknown length with `get(buffer, size)`, which answers
// as getxattr does (the length read; -1 with ERANGE when the buffer is too
// short; the length alone when the size is 0): into a small buffer first,
// then into one of the value's size. False with errno when it cannot.
template <typename Get>
bool ReadGrowing(Get get, std::string& value) {
  char buffer[256];
  ssize_t n = get(buffer, sizeof buffer);
  if (n >= 0) {
    value.assign(buffer, size_t(n));
    return true;
  }
  if (errno != ERANGE) return false;
  ssize_t size = get(nullptr, 0);
  if (size <= 0) return false;
  std::vector<char> big(static_cast<size_t>(size));
  n = get(big.data(), big.size());
  if (n < 0) return false;
  value.assign(big.data(), size_t(n));
  return true;
}

enum class ExtendedRead { Value, None, Unsupported };

// Value: `value` holds the attribute; None: the entry has none (or it
// could not be read); Unsupported: the kernel cannot read it this way.
ExtendedRead ReadExtendedAt(int directory, const char* name, const char* attribute, std::string& value);

}  // namespace hostfs

#endif
