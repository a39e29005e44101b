// The directory walker: every entry of one tree, in directory order, depth
// first, with the progress line kept up to date.
#ifndef LUPOR_SEARCH_WALKER_H
#define LUPOR_SEARCH_WALKER_H

#include <stdint.h>

#include "platform/dos_services.h"
#include "search/walk_frame.h"

// Walks the tree below `path` (a drive letter, a colon and a directory, with
// or without one trailing backslash) and returns the number of entries
// found there. A subdirectory whose path would not fit the machine's path
// capacity is passed over, never searched in a shortened form.
uint32_t WalkDirectory(ByteSpan path);

#endif
