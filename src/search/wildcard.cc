// Name masks. A name and a mask are each split at their first dot into a
// base and an extension, and the two parts are matched on their own:
//
//   ?      exactly one character, whatever it is
//   [...]  exactly one character out of the class; a member is a single
//          character or a range such as A-Z; "-" is a member itself only
//          where it stands first or last
//   *      the rest of the part, none of it included; what follows the "*"
//          within the same part is not looked at (*A.TXT is *.TXT)
//
// Characters compare by their byte values, ranges as unsigned numbers. The
// masks were upper-cased when they were stored, and names come upper-case.
#include "search/wildcard.h"

#include "settings/run_settings.h"

namespace {

struct NameParts {
  ByteSpan Base;
  ByteSpan Extension;
};

// Everything before the first dot, and everything after it.
NameParts Split(ByteSpan text) {
  int32_t dot = FindByte(text, '.');
  if (dot < 0) return NameParts{text, ByteSpan{text.Data + text.Length, 0}};
  uint32_t at = static_cast<uint32_t>(dot);
  return NameParts{SubSpan(text, 0, at), SubSpan(text, at + 1)};
}

// Whether `c` is a member of the class whose members stand in
// mask[first, close) (the bytes between "[" and "]").
bool InClass(ByteSpan mask, uint32_t first, uint32_t close, uint8_t c) {
  uint32_t k = first;
  while (k < close) {
    uint8_t member = mask.Data[k];
    if (k + 2 < close && mask.Data[k + 1] == '-') {
      if (c >= member && c <= mask.Data[k + 2]) return true;
      k += 3;
      continue;
    }
    // A lone "-" between other members joins nothing and stands for nothing.
    bool counts = member != '-' || k == first || k + 1 == close;
    if (counts && c == member) return true;
    ++k;
  }
  return false;
}

}  // namespace

bool NamePartMatches(ByteSpan name, ByteSpan mask) {
  uint32_t i = 0;
  uint32_t j = 0;
  while (j < mask.Length) {
    uint8_t m = mask.Data[j];
    if (m == '*') return true;
    if (i == name.Length) return false;
    uint8_t c = name.Data[i];
    if (m == '[') {
      uint32_t close = j + 1;
      while (close < mask.Length && mask.Data[close] != ']') ++close;
      // The parser admits balanced brackets only; an open class matches
      // nothing rather than reading beyond the mask.
      if (close == mask.Length || !InClass(mask, j + 1, close, c)) return false;
      j = close;
    } else if (m != '?' && m != c) {
      return false;
    }
    ++i;
    ++j;
  }
  return i == name.Length;
}

bool EveryNameMatches() {
  uint8_t count = Settings.MaskCount;
  if (count > kMaxMasks) count = kMaxMasks;
  for (uint8_t k = 0; k < count; ++k) {
    NameParts m = Split(Settings.Masks[k].Span());
    if (m.Base.Length && m.Base.Data[0] == '*' && m.Extension.Length && m.Extension.Data[0] == '*') return true;
  }
  return false;
}

// A mask that takes every name ("*.*") matches at the first byte of each
// part, so no mask needs a look of its own first. A mask whose first byte
// is a plain character takes only names that begin with it: most names
// are turned away there, before either is split.
bool NameMatches(ByteSpan name) {
  NameParts n;
  bool split = false;
  uint8_t count = Settings.MaskCount;
  if (count > kMaxMasks) count = kMaxMasks;
  for (uint8_t k = 0; k < count; ++k) {
    ByteSpan mask = Settings.Masks[k].Span();
    if (mask.Length) {
      uint8_t first = mask.Data[0];
      bool plain = first != '*' && first != '?' && first != '[' && first != '.';
      if (plain && (name.Length == 0 || name.Data[0] != first)) continue;
    }
    if (!split) {
      n = Split(name);
      split = true;
    }
    NameParts m = Split(mask);
    if (NamePartMatches(n.Base, m.Base) && NamePartMatches(n.Extension, m.Extension)) return true;
  }
  return false;
}
