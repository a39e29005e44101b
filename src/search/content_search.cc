// Content search. The file is opened for reading only and read once, front
// to back, in blocks of kReadBufferBytes, each searched with what the block
// before kept in front (search/block_search.h), so a pattern that a block
// boundary cuts in two is still found, and every occurrence is found
// wherever it starts (a broken partial match never hides one that overlaps
// it).
#include "search/content_search.h"

#include "platform/dos_services.h"
#include "platform/limits.h"
#include "search/block_search.h"
#include "settings/run_settings.h"

namespace {

static_assert(kMaxPatterns <= kBlockSearchPatterns, "every pattern of a run is searched");

// The longest pattern less one byte: what a block keeps of the one before.
constexpr uint32_t kCarryBytes = kWordCapacity - 1;
uint8_t block[kCarryBytes + kReadBufferBytes];

// Reads the open file block by block; true at the first block in which a
// pattern is complete. A read that fails ends the search with what was
// found so far, which is nothing.
bool SearchFile(FileHandle file, const ContentPatterns& patterns) {
  ContentScan scan;
  BeginContentScan(scan);
  for (;;) {
    int32_t got = DosRead(file, block + scan.Kept, kReadBufferBytes);
    if (got <= 0 || static_cast<uint32_t>(got) > kReadBufferBytes) return false;
    if (ContentBlockHolds(patterns, scan, block, static_cast<uint32_t>(got))) return true;
  }
}

// The run's patterns as the search takes them.
void PrepareAll(const WordText* patterns, uint32_t count, bool folded, ContentPatterns& set) {
  ByteSpan spans[kMaxPatterns];
  for (uint32_t i = 0; i < count; ++i) spans[i] = patterns[i].Span();
  PrepareContentPatterns(spans, count, folded, set);
}

#if defined(LUPOR_MACHINE_DOS)
// DOS has no data to spare for a copy of the patterns, and its disk is so
// much slower than the preparation that it is made for every file.
const ContentPatterns& PreparedPatterns(bool folded) {
  static ContentPatterns set;
  uint32_t count = Settings.PatternCount < kMaxPatterns ? Settings.PatternCount : kMaxPatterns;
  PrepareAll(Settings.Patterns, count, folded, set);
  return set;
}
#else
// Prepared once and kept while the patterns are the same ones: the fold of
// a folded pattern looks at every byte value, which would cost more than
// the search of a small file.
const ContentPatterns& PreparedPatterns(bool folded) {
  static ContentPatterns set;
  static WordText kept[kMaxPatterns];
  static uint32_t keptCount = 0;
  static bool keptFolded = false;
  static bool made = false;
  uint32_t count = Settings.PatternCount < kMaxPatterns ? Settings.PatternCount : kMaxPatterns;
  bool same = made && keptFolded == folded && keptCount == count;
  for (uint32_t i = 0; same && i < count; ++i) {
    const WordText& pattern = Settings.Patterns[i];
    same = kept[i].Length == pattern.Length && __builtin_memcmp(kept[i].Bytes, pattern.Bytes, pattern.Length) == 0;
  }
  if (!same) {
    for (uint32_t i = 0; i < count; ++i) kept[i] = Settings.Patterns[i];
    keptCount = count;
    keptFolded = folded;
    made = true;
    PrepareAll(kept, count, folded, set);
  }
  return set;
}
#endif

}  // namespace

bool FileContainsText(ByteSpan path, bool folded) {
  int8_t known = DosKnownContent(path);
  if (known >= 0) return known != 0;
  FileHandle file = DosOpen(path, kOpenRead);
  if (file < 0) return false;
  const ContentPatterns& set = PreparedPatterns(folded);
  bool found = set.Empty;
  if (!found && set.Usable > 0) found = SearchFile(file, set);
  DosClose(file);
  return found;
}
