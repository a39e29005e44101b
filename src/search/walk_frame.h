// One level of the walk as entry processing sees it: the frame of a
// directory, and the two small rules every level applies (the dot names,
// counts that stop at their largest value). It declares no operation of the
// walker, so the rooms the walker calls can hold a frame without calling
// back into it.
#ifndef LUPOR_SEARCH_WALK_FRAME_H
#define LUPOR_SEARCH_WALK_FRAME_H

#include <stdint.h>

#include "platform/dos_services.h"

// The state of one directory level. The directory path lives in one buffer
// that all levels share (a level appends its name and cuts it off again on
// the way back), so a deep walk keeps a small stack.
struct WalkFrame {
  PathText* DirectoryPath;  // this level's path, less one trailing backslash
  DirEntry Entry;           // the entry being handled
  uint32_t FoundCount;      // entries reported in this directory and below
  DirEntry Previous;        // the entry as it was before the latest find next
};

// Whether a name is one of the "." and ".." entries of a subdirectory.
inline bool IsDotName(const NameText& name) { return Equals(name, ".") || Equals(name, ".."); }

// Adds found counts; a count stops at its largest value instead of wrapping.
inline uint32_t AddCounts(uint32_t a, uint32_t b) {
  uint32_t sum = a + b;
  return sum < a ? 0xFFFFFFFFu : sum;
}

#endif
