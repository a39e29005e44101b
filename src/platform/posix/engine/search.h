// The workers' search of a file's bytes (see read_ahead.h for Occurs).
#ifndef LUPOR_PLATFORM_POSIX_ENGINE_SEARCH_H
#define LUPOR_PLATFORM_POSIX_ENGINE_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/posix/engine/read_ahead.h"

namespace ahead {

// Bytes read at a time: large enough that the calls cost little next to
// the search, small enough that the block stays in the core's cache
// between the copy from the page cache and the search (a quarter of a
// MiB took a fifth longer on /usr/share), and that a stop is seen soon.
constexpr size_t kSearchBlockBytes = 64 * 1024;

// Reads an open file to its end or to the first block in which a pattern
// (bytes folded with `fold` unless null; the patterns already folded) is
// complete: 1 found, 0 not found or a read failed, -1 `stop` was set.
// `size`: the file's size when it was opened (-1: not known).
int8_t SearchFile(int descriptor, int64_t size, const std::vector<std::string>& patterns, const uint8_t* fold,
                  const std::atomic<bool>& stop);

}  // namespace ahead

#endif
