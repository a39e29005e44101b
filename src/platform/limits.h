// Capacities of the core, set per machine.
//
// The host holds long paths; real DOS holds what DOS can take. Everything
// that grows with a path takes its size from here, so a deep walk keeps a
// small stack on both (the walker shares one path buffer across levels).
#ifndef LUPOR_PLATFORM_LIMITS_H
#define LUPOR_PLATFORM_LIMITS_H

#include <stdint.h>

// An entry name in 8.3 form: 8 + dot + 3.
constexpr uint32_t kNameCapacity = 12;

#if defined(LUPOR_MACHINE_DOS)
// DOS reads at most 79 characters of a search pattern; the walker appends
// "\*.*" (4 characters) to the directory path.
constexpr uint32_t kPathCapacity = 75;
// The longest path DOS opens: the drive, a directory path of 64 characters
// and a backslash and an 8.3 name, 79 characters in all. A file may lie
// deeper than a directory the walker can search.
constexpr uint32_t kFullPathCapacity = 79;
// Content search block; DOS reads at most 64 KiB at once and the data
// segment is shared with the stack.
constexpr uint32_t kReadBufferBytes = 1024;
#else
// Linux's PATH_MAX less the "\*.*" of a search pattern.
constexpr uint32_t kPathCapacity = 4092;
// A directory path, a backslash and an 8.3 name.
constexpr uint32_t kFullPathCapacity = kPathCapacity + 1 + kNameCapacity;
constexpr uint32_t kReadBufferBytes = 128 * 1024;
#endif

// A parameter word, a mask or a pattern: the longest the core takes whole.
constexpr uint32_t kWordCapacity = 255;
// The listing line: two blanks, the path and name, and the other columns.
constexpr uint32_t kListingCapacity = kPathCapacity + 13 + 80;

#endif
