// Fixed-capacity byte strings in code page 437, the one text type of the core.
//
// A Text holds a length and up to N bytes; it never allocates. Every store
// reports whether the whole value fitted: cutting a value is a decision the
// caller makes and says so, never something that happens silently.
#ifndef LUPOR_PLATFORM_TEXT_H
#define LUPOR_PLATFORM_TEXT_H

#include <stddef.h>
#include <stdint.h>

// A view of bytes that someone else owns.
struct ByteSpan {
  const uint8_t* Data;
  uint32_t Length;
};

template <uint32_t N>
struct Text {
  static constexpr uint32_t kCapacity = N;
  uint32_t Length;
  uint8_t Bytes[N];

  ByteSpan Span() const { return ByteSpan{Bytes, Length}; }
  uint8_t operator[](uint32_t i) const { return Bytes[i]; }
  bool Empty() const { return Length == 0; }
  uint8_t Last() const { return Length ? Bytes[Length - 1] : 0; }
};

// Length of a NUL-terminated literal.
inline uint32_t CStringLength(const char* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

inline ByteSpan SpanOf(const char* s) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(s), CStringLength(s)};
}

template <uint32_t N>
inline void Clear(Text<N>& t) { t.Length = 0; }

// Appends the bytes; returns false when they did not all fit, in which case
// as many as fit were appended.
template <uint32_t N>
inline bool Append(Text<N>& t, ByteSpan s) {
  bool whole = true;
  uint32_t n = s.Length;
  if (n > N - t.Length) { n = N - t.Length; whole = false; }
  if (n) __builtin_memcpy(t.Bytes + t.Length, s.Data, n);
  t.Length += n;
  return whole;
}
template <uint32_t N>
inline bool Append(Text<N>& t, const char* s) { return Append(t, SpanOf(s)); }
template <uint32_t N>
inline bool AppendByte(Text<N>& t, uint8_t c) {
  if (t.Length >= N) return false;
  t.Bytes[t.Length++] = c;
  return true;
}
template <uint32_t N, uint32_t M>
inline bool Append(Text<N>& t, const Text<M>& s) { return Append(t, s.Span()); }

// Replaces the contents; returns false when the value was cut to fit.
template <uint32_t N>
inline bool Assign(Text<N>& t, ByteSpan s) { t.Length = 0; return Append(t, s); }
template <uint32_t N>
inline bool Assign(Text<N>& t, const char* s) { return Assign(t, SpanOf(s)); }
template <uint32_t N, uint32_t M>
inline bool Assign(Text<N>& t, const Text<M>& s) { return Assign(t, s.Span()); }

inline bool SpansEqual(ByteSpan a, ByteSpan b) {
  if (a.Length != b.Length) return false;
  for (uint32_t i = 0; i < a.Length; ++i)
    if (a.Data[i] != b.Data[i]) return false;
  return true;
}
template <uint32_t N>
inline bool Equals(const Text<N>& t, const char* s) { return SpansEqual(t.Span(), SpanOf(s)); }
template <uint32_t N, uint32_t M>
inline bool Equals(const Text<N>& a, const Text<M>& b) { return SpansEqual(a.Span(), b.Span()); }

// Position (0-based) of the first c in s, or -1.
inline int32_t FindByte(ByteSpan s, uint8_t c) {
  for (uint32_t i = 0; i < s.Length; ++i)
    if (s.Data[i] == c) return static_cast<int32_t>(i);
  return -1;
}

// The bytes from `start` on, at most `count` of them.
inline ByteSpan SubSpan(ByteSpan s, uint32_t start, uint32_t count = 0xFFFFFFFFu) {
  if (start > s.Length) start = s.Length;
  uint32_t rest = s.Length - start;
  if (count > rest) count = rest;
  return ByteSpan{s.Data + start, count};
}

#endif
