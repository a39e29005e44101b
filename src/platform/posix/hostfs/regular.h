// The one check of a file opened to be read: opened relative to its
// directory without blocking (a FIFO never waits), and kept only when the
// descriptor is a regular file and, where a stat came first, the very file
// that stat saw (same device and inode), so a file replaced between a
// stat and the open is never read. The walk's completion, its files and
// the read-ahead workers open files this way.
#ifndef LUPOR_PLATFORM_POSIX_HOSTFS_REGULAR_H
#define LUPOR_PLATFORM_POSIX_HOSTFS_REGULAR_H

#include <sys/stat.h>

namespace hostfs {

// Opens `name` in the directory `at` for reading, never blocking, never as
// the controlling terminal; a link is followed only when `followLinks`.
// The descriptor, or -1 with errno.
int OpenToRead(int at, const char* name, bool followLinks);

// Whether an open descriptor is a regular file, and, with `same`, the file
// `same` describes; its stat in `info`. Closes nothing.
bool IsRegularFile(int descriptor, const struct stat* same, struct stat& info);

}  // namespace hostfs

#endif
