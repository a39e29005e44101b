// Content search. The file is opened for reading only and read once, front
// to back, in blocks of kReadBufferBytes. Each block is searched with the
// last (longest pattern - 1) bytes of the one before it kept in front, so a
// pattern that a block boundary cuts in two is still found, and every
// occurrence is found wherever it starts (a broken partial match never
// hides one that overlaps it).
//
// Each pattern is searched on its own. One of its positions is its anchor,
// chosen so that the file bytes that can stand there are rare in ordinary
// files; a scan of a machine word at a time looks for those bytes, and only
// where one turns up is the whole pattern compared.
#include "search/content_search.h"

#include "criteria/fold.h"
#include "platform/dos_services.h"
#include "platform/limits.h"
#include "run/run_settings.h"

namespace {

// The longest pattern less one byte: what a block keeps of the one before.
constexpr uint32_t kCarryBytes = kWordCapacity - 1;
uint8_t block[kCarryBytes + kReadBufferBytes];

// A machine word of bytes: 8 on the host, 4 on DOS.
typedef uintptr_t Word;
constexpr Word kOnes = ~Word(0) / 0xFF;  // 0x0101...01
constexpr Word kHighs = kOnes * 0x80;    // 0x8080...80
constexpr uint32_t kWordBytes = sizeof(Word);

// How the anchor's file bytes are looked for in a word.
enum ScanKind : uint8_t {
  kNever,      // no file byte folds to the anchor: the pattern cannot occur
  kOneByte,    // one byte value
  kTwoBytes,   // two values below 0x80 (a letter and its small form)
  kWithHigh,   // up to two values below 0x80 and some from 0x80 up
};

struct Prepared {
  const uint8_t* Bytes;
  uint32_t Length;
  uint32_t Anchor;      // position in the pattern
  uint8_t AnchorValue;  // the pattern's byte there
  ScanKind Kind;
  uint8_t Low[2];       // the values below 0x80 that can stand there
};

// A rough score of how often a byte turns up in ordinary files: text
// first, then the zeros of binary files. Only the order matters.
uint16_t Commonness(uint8_t b) {
  if (b == ' ' || b == 'e') return 250;
  if (b == 0) return 200;
  for (const char* p = "taoinsrhld"; *p; ++p)
    if (b == static_cast<uint8_t>(*p)) return 200;
  if (b >= 'a' && b <= 'z') return 120;
  if (b == '\r' || b == '\n') return 100;
  if (b >= 'A' && b <= 'Z') return 60;
  if (b >= '0' && b <= '9') return 60;
  if (b == 0xFF) return 60;
  if (b == '.' || b == ',' || b == '-' || b == '"' || b == '\'' || b == '(' || b == ')' ||
      b == ':' || b == ';' || b == '=' || b == '_' || b == '/' || b == '\t')
    return 50;
  return 10;
}

// The cost of scanning for any byte from 0x80 up: every such byte in the
// file stops the word scan.
constexpr uint16_t kHighCost = 300;

// How the file bytes that can stand for pattern byte `v` are found.
struct Candidates {
  ScanKind Kind;
  uint8_t Low[2];
  uint16_t Cost;
};

Candidates CandidatesFor(uint8_t v, bool folded) {
  Candidates c{kOneByte, {v, v}, Commonness(v)};
  if (!folded) return c;
  uint32_t low = 0, total = 0;
  bool high = false;
  uint16_t cost = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    if (kFoldTable[b] != v) continue;
    ++total;
    if (b >= 0x80) {
      high = true;
    } else if (low < 2) {
      c.Low[low++] = static_cast<uint8_t>(b);
      cost = static_cast<uint16_t>(cost + Commonness(static_cast<uint8_t>(b)));
    } else {
      high = true;  // cannot happen with a folding that maps a letter to itself
    }
  }
  if (total == 0) return Candidates{kNever, {v, v}, 0};
  if (low == 1) c.Low[1] = c.Low[0];
  if (high) {
    // With no value below 0x80, a splat of `v` finds only what the high
    // test finds anyway.
    if (low == 0) c.Low[0] = c.Low[1] = v;
    return Candidates{kWithHigh, {c.Low[0], c.Low[1]}, static_cast<uint16_t>(cost + kHighCost)};
  }
  if (total == 1) return Candidates{kOneByte, {c.Low[0], c.Low[0]}, cost};
  return Candidates{kTwoBytes, {c.Low[0], c.Low[1]}, cost};
}

Prepared Prepare(const WordText& pattern, bool folded) {
  Prepared p{pattern.Bytes, pattern.Length, 0, 0, kNever, {0, 0}};
  uint16_t best = 0xFFFF;
  for (uint32_t i = 0; i < pattern.Length; ++i) {
    Candidates c = CandidatesFor(pattern.Bytes[i], folded);
    if (c.Kind == kNever) {
      p.Kind = kNever;
      return p;
    }
    if (c.Cost < best) {
      best = c.Cost;
      p.Anchor = i;
      p.AnchorValue = pattern.Bytes[i];
      p.Kind = c.Kind;
      p.Low[0] = c.Low[0];
      p.Low[1] = c.Low[1];
    }
  }
  return p;
}

inline Word Load(const uint8_t* at) {
  Word w;
  __builtin_memcpy(&w, at, sizeof w);
  return w;
}

// Nonzero when some byte of `w` equals the byte repeated in `splat`.
inline Word HasByte(Word w, Word splat) {
  Word x = w ^ splat;
  return (x - kOnes) & ~x & kHighs;
}

template <bool kFolded>
inline bool Fits(uint8_t fileByte, uint8_t patternByte) {
  return (kFolded ? kFoldTable[fileByte] : fileByte) == patternByte;
}

template <bool kFolded>
bool MatchesAt(const Prepared& p, const uint8_t* start) {
  for (uint32_t i = 0; i < p.Length; ++i)
    if (!Fits<kFolded>(start[i], p.Bytes[i])) return false;
  return true;
}

// Whether `w` may hold one of the anchor's file bytes.
template <ScanKind kKind>
inline Word MayHold(Word w, Word splat0, Word splat1) {
  Word hit = HasByte(w, splat0);
  if (kKind != kOneByte) hit |= HasByte(w, splat1);
  if (kKind == kWithHigh) hit |= w & kHighs;
  return hit;
}

// Looks at every anchor position from `at` up to `end` (exclusive); the
// pattern starts p.Anchor bytes before it.
template <bool kFolded, ScanKind kKind>
bool Scan(const Prepared& p, const uint8_t* at, const uint8_t* end) {
  const Word splat0 = kOnes * p.Low[0];
  const Word splat1 = kOnes * p.Low[1];
  while (static_cast<uint32_t>(end - at) >= 2 * kWordBytes) {
    Word hit = MayHold<kKind>(Load(at), splat0, splat1) |
               MayHold<kKind>(Load(at + kWordBytes), splat0, splat1);
    if (hit) {
      for (uint32_t t = 0; t < 2 * kWordBytes; ++t)
        if (Fits<kFolded>(at[t], p.AnchorValue) && MatchesAt<kFolded>(p, at + t - p.Anchor))
          return true;
    }
    at += 2 * kWordBytes;
  }
  for (; at < end; ++at)
    if (Fits<kFolded>(*at, p.AnchorValue) && MatchesAt<kFolded>(p, at - p.Anchor)) return true;
  return false;
}

template <bool kFolded>
bool Occurs(const Prepared& p, const uint8_t* bytes, uint32_t length) {
  if (length < p.Length) return false;
  const uint8_t* at = bytes + p.Anchor;
  const uint8_t* end = at + (length - p.Length) + 1;
  switch (p.Kind) {
    case kOneByte: return Scan<kFolded, kOneByte>(p, at, end);
    case kTwoBytes: return Scan<kFolded, kTwoBytes>(p, at, end);
    case kWithHigh: return Scan<kFolded, kWithHigh>(p, at, end);
    case kNever: break;
  }
  return false;
}

bool AnyOccurs(const Prepared* patterns, uint32_t count, const uint8_t* bytes, uint32_t length,
               bool folded) {
  for (uint32_t i = 0; i < count; ++i) {
    bool found = folded ? Occurs<true>(patterns[i], bytes, length)
                        : Occurs<false>(patterns[i], bytes, length);
    if (found) return true;
  }
  return false;
}

// Reads the open file block by block; true at the first block in which a
// pattern is complete. A read that fails ends the search with what was
// found so far, which is nothing.
bool SearchFile(FileHandle file, const Prepared* patterns, uint32_t count, uint32_t keep, bool folded) {
  uint32_t kept = 0;
  for (;;) {
    int32_t got = DosRead(file, block + kept, kReadBufferBytes);
    if (got <= 0 || static_cast<uint32_t>(got) > kReadBufferBytes) return false;
    uint32_t length = kept + static_cast<uint32_t>(got);
    if (AnyOccurs(patterns, count, block, length, folded)) return true;
    kept = length < keep ? length : keep;
    const uint8_t* from = block + length - kept;
    for (uint32_t i = 0; i < kept; ++i) block[i] = from[i];
  }
}

}  // namespace

bool FileContainsText(ByteSpan path, bool folded) {
  FileHandle file = DosOpen(path, kOpenRead);
  if (file < 0) return false;
  uint32_t count = Settings.PatternCount < kMaxPatterns ? Settings.PatternCount : kMaxPatterns;
  Prepared patterns[kMaxPatterns];
  uint32_t usable = 0;
  uint32_t longest = 0;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const WordText& pattern = Settings.Patterns[i];
    // The empty pattern stands at the start of every file.
    if (pattern.Length == 0) found = true;
    Prepared p = Prepare(pattern, folded);
    if (p.Kind == kNever) continue;
    patterns[usable++] = p;
    if (p.Length > longest) longest = p.Length;
  }
  if (!found && usable > 0) found = SearchFile(file, patterns, usable, longest - 1, folded);
  DosClose(file);
  return found;
}
