// The search of a block of bytes for a few patterns.
//
// Each pattern is searched on its own. Two of its positions are probes,
// chosen so that the file bytes that can stand there are rare in ordinary
// files; a scan of a machine word at a time looks for those bytes under
// both probes (on the host, 32 starts at a time in vector registers), and
// only where both turn up is the whole pattern compared. A folded search
// tests the bytes under a probe against the pattern byte's fold class (the
// bytes that fold to it), so no byte is folded but those compared.
//
// Text made to defeat the probes (every start fits them, and each compare
// runs far before it fails: a file of A's searched for many A's and a C)
// would make that quadratic. So the scan counts the bytes it compares; when
// they outgrow the starts it has passed, that pattern is searched for the
// rest of the file with the two-way algorithm, which is linear in the bytes
// it looks at whatever they hold and needs no table.
#include "search/block_search.h"

#include "criteria/fold.h"
#include "platform/limits.h"

namespace {

// A machine word of bytes: 8 on the host, 4 on DOS.
typedef uintptr_t Word;
constexpr Word kOnes = ~Word(0) / 0xFF;  // 0x0101...01
constexpr Word kHighs = kOnes * 0x80;    // 0x8080...80
constexpr uint32_t kWordBytes = sizeof(Word);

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

// The cost of stopping at every byte from 0x80 up.
constexpr uint16_t kHighCost = 300;

// The probe for position `i` of the pattern. False when no file byte can
// stand there (in a folded search, a byte that is no folded form).
bool ProbeFor(ByteSpan pattern, uint32_t i, bool folded, ContentProbe& probe) {
  uint8_t v = pattern.Data[i];
  probe = ContentProbe{i, 0, kOnes * v, 0, Commonness(v), true};
  if (!folded) return true;
  uint8_t low[3] = {v, v, v};
  uint32_t lowCount = 0;
  bool any = false;
  uint16_t cost = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    if (kFoldTable[b] != v) continue;
    any = true;
    if (b >= 0x80) {
      probe.High = kHighs;
      continue;
    }
    if (lowCount < 3) low[lowCount++] = static_cast<uint8_t>(b);
    cost = static_cast<uint16_t>(cost + Commonness(static_cast<uint8_t>(b)));
  }
  // With no value below 0x80, the splat of `v` stops the scan only where
  // the test for high bytes stops it anyway.
  if (lowCount == 1) {
    probe.Splat = kOnes * low[0];
  } else if (lowCount == 2 && (low[0] ^ low[1]) == 0x20) {
    probe.Or = kOnes * 0x20;
    probe.Splat = kOnes * (low[0] | 0x20);
  } else if (lowCount >= 2) {
    probe.Usable = false;
  }
  probe.Cost = static_cast<uint16_t>(cost + (probe.High ? kHighCost : 0));
  return any;
}

// The start less one of the maximal suffix of x[0, m) under the order of
// the bytes (`reverse`: the opposite order), and that suffix's period.
int32_t MaximalSuffix(const uint8_t* x, int32_t m, bool reverse, int32_t& period) {
  int32_t ms = -1, j = 0, k = 1;
  period = 1;
  while (j + k < m) {
    uint8_t a = x[j + k], b = x[ms + k];
    if (reverse ? a > b : a < b) {
      j += k;
      k = 1;
      period = j - ms;
    } else if (a == b) {
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      ms = j;
      j = ms + 1;
      k = period = 1;
    }
  }
  return ms;
}

void Factorise(ContentPattern& p) {
  const uint8_t* x = p.Bytes;
  int32_t m = static_cast<int32_t>(p.Length);
  int32_t forward, backward;
  int32_t i = MaximalSuffix(x, m, false, forward);
  int32_t j = MaximalSuffix(x, m, true, backward);
  p.Critical = i > j ? i : j;
  p.Period = i > j ? forward : backward;
  // Periodic when the left part recurs one period on.
  p.Periodic = true;
  for (int32_t k = 0; k <= p.Critical; ++k)
    if (x[k] != x[k + p.Period]) p.Periodic = false;
  if (!p.Periodic) {
    int32_t left = p.Critical + 1, right = m - p.Critical - 1;
    p.Period = (left > right ? left : right) + 1;
  }
}

// False when the pattern cannot occur at all.
bool Prepare(ByteSpan pattern, bool folded, ContentPattern& p) {
  p.Bytes = pattern.Data;
  p.Length = pattern.Length;
  Factorise(p);
  bool haveFirst = false, haveSecond = false;
  for (uint32_t i = 0; i < pattern.Length; ++i) {
    ContentProbe probe;
    if (!ProbeFor(pattern, i, folded, probe)) return false;
    if (!probe.Usable) continue;
    if (!haveFirst || probe.Cost < p.First.Cost) {
      if (haveFirst) {
        p.Second = p.First;
        haveSecond = true;
      }
      p.First = probe;
      haveFirst = true;
    } else if (!haveSecond || probe.Cost < p.Second.Cost) {
      p.Second = probe;
      haveSecond = true;
    }
  }
  if (!haveSecond) p.Second = p.First;
  p.Filtered = haveFirst;
  return true;
}

inline Word Load(const uint8_t* at) {
  Word w;
  __builtin_memcpy(&w, at, sizeof w);
  return w;
}

// Nonzero when some byte of `w` equals the byte repeated in `splat`. A
// byte that equals it always sets its top bit in the result.
inline Word HasByte(Word w, Word splat) {
  Word x = w ^ splat;
  return (x - kOnes) & ~x & kHighs;
}

// Top bits set at least in the bytes of `w` that fit the probe.
template <bool kHigh>
inline Word MayFit(Word w, Word orMask, Word splat, Word high) {
  Word hit = HasByte(w | orMask, splat);
  if (kHigh) hit |= w & high;
  return hit;
}

template <bool kFolded>
inline uint8_t FileByte(const uint8_t* at) {
  return kFolded ? kFoldTable[*at] : *at;
}

// Whether the pattern stands at `start`; adds the bytes compared to `work`.
template <bool kFolded>
bool MatchesAt(const ContentPattern& p, const uint8_t* start, uint32_t& work) {
  for (uint32_t i = 0; i < p.Length; ++i) {
    if (FileByte<kFolded>(start + i) != p.Bytes[i]) {
      work += i + 1;
      return false;
    }
  }
  return true;
}

template <bool kFolded>
bool MatchesFrom(const ContentPattern& p, const uint8_t* start, const uint8_t* end, uint32_t& work) {
  for (; start < end; ++start)
    if (MatchesAt<kFolded>(p, start, work)) return true;
  return false;
}

// Whether the pattern starts anywhere in bytes[0, length - Length]: the
// two-way search (Crochemore and Perrin). The right part is compared left
// to right from the critical position, then the left part right to left; a
// mismatch in the right part shifts by the bytes matched, one in the left
// part by the period, and a periodic pattern remembers the prefix already
// matched after such a shift.
template <bool kFolded>
bool TwoWayOccurs(const ContentPattern& p, const uint8_t* bytes, uint32_t length) {
  const uint8_t* x = p.Bytes;
  const int32_t m = static_cast<int32_t>(p.Length);
  const int32_t last = static_cast<int32_t>(length) - m;  // the last start
  const int32_t ell = p.Critical, period = p.Period;
  if (p.Periodic) {
    int32_t memory = -1;
    for (int32_t j = 0; j <= last;) {
      int32_t i = (ell > memory ? ell : memory) + 1;
      while (i < m && x[i] == FileByte<kFolded>(bytes + i + j)) ++i;
      if (i < m) {
        j += i - ell;
        memory = -1;
        continue;
      }
      i = ell;
      while (i > memory && x[i] == FileByte<kFolded>(bytes + i + j)) --i;
      if (i <= memory) return true;
      j += period;
      memory = m - period - 1;
    }
    return false;
  }
  for (int32_t j = 0; j <= last;) {
    int32_t i = ell + 1;
    while (i < m && x[i] == FileByte<kFolded>(bytes + i + j)) ++i;
    if (i < m) {
      j += i - ell;
      continue;
    }
    i = ell;
    while (i >= 0 && x[i] == FileByte<kFolded>(bytes + i + j)) --i;
    if (i < 0) return true;
    j += period;
  }
  return false;
}

// How far the probed scan may go on comparing: beyond this many bytes
// compared for every start it has passed, and a few whole compares more,
// the probes are failing and the linear search takes over.
constexpr uint32_t kComparesPerStart = 4;
constexpr uint32_t kCompareAllowance = 4 * kWordCapacity;

inline bool OverBudget(uint32_t work, const uint8_t* first, const uint8_t* at) {
  return work > kCompareAllowance + kComparesPerStart * static_cast<uint32_t>(at - first);
}

// What a probed scan of a block came to: a match, or the start from which
// the linear search must go on (null when the scan ran to the end).
struct ScanEnd {
  bool Found;
  const uint8_t* GaveUpAt;
};

#if defined(__SSE2__) && !defined(LUPOR_MACHINE_DOS)
// The host scans 32 starts at a time with the processor's 16-byte vectors:
// one bit per start says whether the byte under a probe may fit.
typedef char Vector __attribute__((vector_size(16)));
constexpr uint32_t kVectorStarts = 32;

inline Vector LoadVector(const uint8_t* at) {
  Vector v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

inline Vector SplatVector(Word w) { return Vector{} + static_cast<char>(w & 0xFF); }

// Bit i set when the byte at `at + i`, with the probe's Or, is its value.
inline uint32_t EqualBits(const uint8_t* at, Vector orMask, Vector splat) {
  Vector v = LoadVector(at);
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(static_cast<Vector>((v | orMask) == splat)));
}

// Bit i set when the byte at `at + i` may fit the probe; `high` holds the
// bits of the starts whose bytes from 0x80 up count as well.
template <bool kHigh>
inline uint32_t FitBits32(const uint8_t* at, Vector orMask, Vector splat, uint32_t high) {
  uint32_t low = EqualBits(at, orMask, splat) | EqualBits(at + 16, orMask, splat) << 16;
  if (!kHigh) return low;
  uint32_t top = static_cast<uint32_t>(__builtin_ia32_pmovmskb128(LoadVector(at))) |
                 static_cast<uint32_t>(__builtin_ia32_pmovmskb128(LoadVector(at + 16))) << 16;
  return low | (top & high);
}

template <bool kFolded, bool kTwoProbes, bool kHigh>
ScanEnd Scan(const ContentPattern& p, const uint8_t* start, const uint8_t* end) {
  const uint32_t at0 = p.First.Position, at1 = p.Second.Position;
  const Vector or0 = SplatVector(p.First.Or), splat0 = SplatVector(p.First.Splat);
  const Vector or1 = SplatVector(p.Second.Or), splat1 = SplatVector(p.Second.Splat);
  const uint32_t high0 = p.First.High ? 0xFFFFFFFFu : 0, high1 = p.Second.High ? 0xFFFFFFFFu : 0;
  const uint8_t* first = start;
  uint32_t work = 0;
  while (static_cast<uint32_t>(end - start) >= kVectorStarts) {
    uint32_t bits = FitBits32<kHigh>(start + at0, or0, splat0, high0);
    if (kTwoProbes && bits) bits &= FitBits32<kHigh>(start + at1, or1, splat1, high1);
    if (bits) {
      do {
        uint32_t i = static_cast<uint32_t>(__builtin_ctz(bits));
        if (MatchesAt<kFolded>(p, start + i, work)) return ScanEnd{true, nullptr};
        bits &= bits - 1;
      } while (bits);
      if (OverBudget(work, first, start + kVectorStarts)) return ScanEnd{false, start + kVectorStarts};
    }
    start += kVectorStarts;
  }
  return ScanEnd{MatchesFrom<kFolded>(p, start, end, work), nullptr};
}
#else
// Whether the pattern starts anywhere in [start, end). Two words' worth of
// starts at a time: the bytes under the probes are tested for all of them
// at once, and only starts where every probe may fit are compared.
template <bool kFolded, bool kTwoProbes, bool kHigh>
ScanEnd Scan(const ContentPattern& p, const uint8_t* start, const uint8_t* end) {
  const uint32_t at0 = p.First.Position, at1 = p.Second.Position;
  const Word or0 = p.First.Or, splat0 = p.First.Splat, high0 = p.First.High;
  const Word or1 = p.Second.Or, splat1 = p.Second.Splat, high1 = p.Second.High;
  const uint8_t* first = start;
  uint32_t work = 0;
  while (static_cast<uint32_t>(end - start) >= 2 * kWordBytes) {
    Word hit0 = MayFit<kHigh>(Load(start + at0), or0, splat0, high0);
    Word hit1 = MayFit<kHigh>(Load(start + at0 + kWordBytes), or0, splat0, high0);
    if (kTwoProbes) {
      hit0 &= MayFit<kHigh>(Load(start + at1), or1, splat1, high1);
      hit1 &= MayFit<kHigh>(Load(start + at1 + kWordBytes), or1, splat1, high1);
    }
    if (hit0 | hit1) {
      if (MatchesFrom<kFolded>(p, start, start + 2 * kWordBytes, work)) return ScanEnd{true, nullptr};
      if (OverBudget(work, first, start + 2 * kWordBytes)) return ScanEnd{false, start + 2 * kWordBytes};
    }
    start += 2 * kWordBytes;
  }
  return ScanEnd{MatchesFrom<kFolded>(p, start, end, work), nullptr};
}
#endif

// Whether the pattern occurs in the block. `linear`: the probes have failed
// before in this file, and the linear search does it all; set when they
// fail now.
template <bool kFolded>
bool Occurs(const ContentPattern& p, const uint8_t* bytes, uint32_t length, bool& linear) {
  if (length < p.Length) return false;
  if (linear || !p.Filtered) return TwoWayOccurs<kFolded>(p, bytes, length);
  const uint8_t* end = bytes + (length - p.Length) + 1;  // past the last start
  bool two = p.First.Position != p.Second.Position;
  bool high = kFolded && (p.First.High | p.Second.High);
  ScanEnd scan = high ? (two ? Scan<kFolded, true, true>(p, bytes, end) : Scan<kFolded, false, true>(p, bytes, end))
                      : (two ? Scan<kFolded, true, false>(p, bytes, end) : Scan<kFolded, false, false>(p, bytes, end));
  if (scan.Found || !scan.GaveUpAt) return scan.Found;
  linear = true;
  return TwoWayOccurs<kFolded>(p, scan.GaveUpAt, static_cast<uint32_t>(bytes + length - scan.GaveUpAt));
}

bool AnyOccurs(const ContentPattern* patterns, uint32_t count, const uint8_t* bytes, uint32_t length, bool folded,
               bool* linear) {
  for (uint32_t i = 0; i < count; ++i) {
    bool found = folded ? Occurs<true>(patterns[i], bytes, length, linear[i])
                        : Occurs<false>(patterns[i], bytes, length, linear[i]);
    if (found) return true;
  }
  return false;
}

}  // namespace

bool PrepareContentPatterns(const ByteSpan* patterns, uint32_t count, bool folded, ContentPatterns& out) {
  out.Usable = 0;
  out.Carry = 0;
  out.Folded = folded;
  out.Empty = false;
  if (count > kBlockSearchPatterns) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The empty pattern stands at the start of every file.
    if (patterns[i].Length == 0) {
      out.Empty = true;
      continue;
    }
    ContentPattern& p = out.Patterns[out.Usable];
    if (!Prepare(patterns[i], folded, p)) continue;
    ++out.Usable;
    if (p.Length - 1 > out.Carry) out.Carry = p.Length - 1;
  }
  return true;
}

void BeginContentScan(ContentScan& scan) {
  scan.Kept = 0;
  for (uint32_t i = 0; i < kBlockSearchPatterns; ++i) scan.Linear[i] = false;
}

bool ContentBlockHolds(const ContentPatterns& patterns, ContentScan& scan, uint8_t* buffer, uint32_t got) {
  if (patterns.Empty) return true;
  uint32_t length = scan.Kept + got;
  if (AnyOccurs(patterns.Patterns, patterns.Usable, buffer, length, patterns.Folded, scan.Linear)) return true;
  uint32_t kept = length < patterns.Carry ? length : patterns.Carry;
  const uint8_t* from = buffer + length - kept;
  if (from != buffer) __builtin_memmove(buffer, from, kept);
  scan.Kept = kept;
  return false;
}
