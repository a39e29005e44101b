// Whether a block of a file's bytes holds one of a few patterns: the one
// search of contents, for the walk's own reads and for any thread that
// reads files for it. The patterns are prepared once into a record that is
// only read afterwards; each file searched keeps a small state of its own
// from block to block. Nothing here touches anything else, so any number
// of threads may search at once with one prepared record.
#ifndef LUPOR_SEARCH_BLOCK_SEARCH_H
#define LUPOR_SEARCH_BLOCK_SEARCH_H

#include <stdint.h>

#include "platform/text.h"

// The most patterns one search looks for (a command line's five).
constexpr uint32_t kBlockSearchPatterns = 5;

// The file bytes that can stand at one position of a pattern, in the form
// a word scan tests them: a byte b fits when (b | Or) is the splatted
// value, and in a folded search perhaps also when b is from 0x80 up (the
// accented letters). Or is 0x20 for a letter in both cases.
struct ContentProbe {
  uint32_t Position;  // in the pattern
  uintptr_t Or;
  uintptr_t Splat;
  uintptr_t High;     // all top bits set when values from 0x80 up count, else 0
  uint16_t Cost;      // how often the scan may stop in ordinary files
  bool Usable;        // false when the values do not fit this form
};

// One pattern, prepared.
struct ContentPattern {
  const uint8_t* Bytes;
  uint32_t Length;
  // The two-way search's critical factorisation: the left part ends at
  // index Critical (-1: it is empty); Period is the pattern's period when
  // Periodic, else the shift after a mismatch in the left part.
  int32_t Critical;
  int32_t Period;
  bool Periodic;
  // Two positions with rare file bytes; only where both fit is the whole
  // pattern compared. The same position twice for a one-byte pattern.
  ContentProbe First;
  ContentProbe Second;
  bool Filtered;  // false: no position has a probe, every start is compared
};

// The patterns of a search, prepared. It points into the patterns' bytes,
// which stay as they are while it is used.
struct ContentPatterns {
  ContentPattern Patterns[kBlockSearchPatterns];
  uint32_t Usable;  // the patterns that can occur at all, in Patterns
  // What a block keeps of the one before: the longest usable pattern less
  // one byte (0 when none is usable).
  uint32_t Carry;
  bool Folded;  // each file byte passes through FoldChar before it is compared
  bool Empty;   // an empty pattern: every file holds it, an empty one too
};

// Prepares `count` patterns, already folded when `folded`. False when there
// are more than kBlockSearchPatterns (`out` is then left unusable).
bool PrepareContentPatterns(const ByteSpan* patterns, uint32_t count, bool folded, ContentPatterns& out);

// The search of one file, carried from one block to the next.
struct ContentScan {
  uint32_t Kept;  // bytes at the front of the buffer kept from the blocks before
  // The probes have kept failing for this pattern in this file: the linear
  // search does the rest.
  bool Linear[kBlockSearchPatterns];
};

// Begins the search of a file: nothing kept yet.
void BeginContentScan(ContentScan& scan);

// Whether a pattern is complete in buffer[0, scan.Kept + got): the bytes
// kept from the blocks before, then `got` bytes just read to buffer +
// scan.Kept. When none is, the last patterns.Carry of those bytes (fewer
// in a shorter file) are moved to the front and scan.Kept says how many:
// the next block is read after them. So a pattern that a block boundary
// cuts in two is found, and a buffer of patterns.Carry bytes more than
// the largest block serves every block.
bool ContentBlockHolds(const ContentPatterns& patterns, ContentScan& scan, uint8_t* buffer, uint32_t got);

#endif
