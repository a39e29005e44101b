// Open files: host regular files by DOS path, and the devices CON and NUL.
#ifndef LUPOR_PLATFORM_POSIX_FILES_H
#define LUPOR_PLATFORM_POSIX_FILES_H

// Closes every open file, storing the stamps set on them, as DOS closes a
// program's files when it ends.
void CloseAllFiles();

#endif
