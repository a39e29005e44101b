/*
 * Opens a file relative to a directory and judges the open descriptor itself, not its name.
 */
#include "platform/posix/hostfs/regular.h"

#include <fcntl.h>

namespace hostfs {

int OpenToRead(int at, const char* name, bool followLinks) {
  return openat(at, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

bool IsRegularFile(int descriptor, const struct stat* same, struct stat& info) {
  // A failed fstat ends the test before `info` is looked at.
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
         (!same || (info.st_dev == same->st_dev && info.st_ino == same->st_ino));
}

}  // namespace hostfs
