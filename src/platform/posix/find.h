// What directory search tells the rest of the platform: the entry it
// completed last, for the open of that entry that usually follows.
#ifndef LUPOR_PLATFORM_POSIX_FIND_H
#define LUPOR_PLATFORM_POSIX_FIND_H

#include <sys/types.h>

#include "platform/posix/directories.h"
#include "platform/text.h"

struct CompletedEntry {
  const HostDirectory* Directory;
  const HostEntry* Entry;
  // What the completion's stat said (links followed).
  dev_t Device;
  ino_t Inode;
  mode_t Mode;
  int64_t Size;
  // Open for reading (O_NONBLOCK) when the completion opened it; the
  // caller then owns it. -1 otherwise.
  int Descriptor;
};

// When `path` is the path of the entry that DosCompleteEntry completed last
// (its search's directory as the search pattern gave it, from a drive
// letter on, and its DOS name) and that search is still open: fills `out`
// and returns true. The directory and entry stay valid while the search is
// open. Any other open ends what the completion kept (DropCompletedOpen).
bool FindCompletedEntry(ByteSpan path, CompletedEntry& out);
// Closes a descriptor the completion opened that nobody took.
void DropCompletedOpen();

#endif
