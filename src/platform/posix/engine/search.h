// The workers' search of a file's bytes: the core's search of contents
// (search/block_search.h), block by block over a descriptor.
#ifndef LUPOR_PLATFORM_POSIX_ENGINE_SEARCH_H
#define LUPOR_PLATFORM_POSIX_ENGINE_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "search/block_search.h"

namespace ahead {

// Bytes read at a time: large enough that the calls cost little next to
// the search, small enough that the block stays in the core's cache
// between the copy from the page cache and the search (a quarter of a
// MiB took a fifth longer on /usr/share), and that a stop is seen soon.
constexpr size_t kSearchBlockBytes = 64 * 1024;

// A plan's patterns (PreparePatterns): their bytes and the search's record
// of them, which points into those bytes; never changed once made, so
// every worker reads it at once.
class SearchPatterns {
 public:
  SearchPatterns(const std::vector<std::string>& patterns, bool folded, bool& fits);
  SearchPatterns(const SearchPatterns&) = delete;
  SearchPatterns& operator=(const SearchPatterns&) = delete;
  const ContentPatterns& Prepared() const { return prepared_; }

 private:
  std::vector<std::string> texts_;
  ContentPatterns prepared_;
};

// Prepares the patterns of a plan once, for every worker. `folded`: each
// file byte passes through the code page's upper-case fold before it is
// compared, and the patterns are folded already. Null when there are more
// than five, or one is longer than a GiB.
std::shared_ptr<const SearchPatterns> PreparePatterns(const std::vector<std::string>& patterns, bool folded);

// Reads an open file to its end or to the first block in which a pattern
// is complete: 1 found, 0 not found or a read failed, -1 `stop` was set or
// there are no patterns to search with (null), so the walk searches itself.
// `size`: the file's size when it was opened (-1: not known).
int8_t SearchFile(int descriptor, int64_t size, const SearchPatterns* patterns, const std::atomic<bool>& stop);

}  // namespace ahead

#endif
