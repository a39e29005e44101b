// Code page 437 <-> Unicode tables and the UTF-8 codec.
#include "platform/posix/code_page.h"

#include <stdarg.h>
#include <stdio.h>

#include <unordered_map>

namespace {

// Unicode characters of the bytes 128 to 255.
const uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters that look the same as a code page 437 letter and are typed
// for it: Greek beta for sharp s, Greek mu for micro, the ohm sign.
struct Alias {
  uint32_t Unicode;
  uint8_t Byte;
};
const Alias kAliases[] = {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}};

// The map is built on the first call and shared by later ones. The aliases go in after the 128
// table characters and share no key with them, so they add ways in without replacing one. They
// work in this direction only: U+03B2 gives E1h, but E1h goes back as U+00DF.
const std::unordered_map<uint32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<uint32_t, uint8_t> table = [] {
    std::unordered_map<uint32_t, uint8_t> t;
    for (int i = 0; i < 128; ++i) t[kUpperHalf[i]] = uint8_t(128 + i);
    for (const Alias& a : kAliases) t[a.Unicode] = a.Byte;
    return t;
  }();
  return table;
}

}  // namespace

uint32_t Cp437ToUnicode(uint8_t c) { return c < 128 ? c : kUpperHalf[c - 128]; }

// On false `c` keeps its old value. The C1 controls U+0080 to U+009F are in neither table, so they
// have no byte.
bool UnicodeToCp437(uint32_t u, uint8_t& c) {
  if (u < 128) {
    c = uint8_t(u);
    return true;
  }
  const auto& table = ReverseTable();
  auto it = table.find(u);
  if (it == table.end()) return false;
  c = it->second;
  return true;
}

// `u` may hold a partial value after a return of 0, so callers must test the length before they
// use it.
size_t DecodeUtf8(const uint8_t* s, size_t n, uint32_t& u) {
  if (n == 0) return 0;
  uint8_t b = s[0];
  if (b < 0x80) {
    u = b;
    return 1;
  }
  size_t length;
  uint32_t min;
  // C0h and C1h could only begin overlong forms and F5h and above only values past U+10FFFF, so no
  // branch takes them, nor a stray continuation byte.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, u = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, u = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, u = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 A7 goes 2h, 82h, 20A7h.
    u = u << 6 | (s[i] & 0x3F);
  }
  // `min` catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
  // 800h.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return length;
}

// `u` is not checked here. Characters from Cp437ToUnicode take at most three bytes, which the
// console's Utf8Form and its buffer room rely on.
void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | u >> 6);
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | u >> 12);
    out += char(0x80 | (u >> 6 & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | u >> 18);
    out += char(0x80 | (u >> 12 & 0x3F));
    out += char(0x80 | (u >> 6 & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

std::string Cp437ToUtf8(const uint8_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUtf8(out, Cp437ToUnicode(s[i]));
  return out;
}

// `in` and `out` must be different strings, since `out` is cleared before `in` is read.
bool Utf8ToCp437(const std::string& in, std::string& out, uint8_t substitute) {
  out.clear();
  bool whole = true;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(in.data());
  size_t n = in.size();
  for (size_t i = 0; i < n;) {
    uint32_t u;
    size_t length = DecodeUtf8(s + i, n - i, u);
    if (length == 0) {
      // Only one byte is passed over, so decoding picks up again at the next one; the result stays
      // true.
      out += char(s[i++]);
      continue;
    }
    uint8_t c;
    if (!UnicodeToCp437(u, c)) {
      c = substitute;
      whole = false;
    }
    out += char(c);
    i += length;
  }
  return whole;
}

std::string VisibleText(const std::string& text, char shown) {
  std::string out;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t u;
    size_t length = DecodeUtf8(s + i, n - i, u);
    // The length is tested first because `u` may be unset when it is 0.
    if (length == 0 || u < 0x20 || (u >= 0x7F && u < 0xA0)) {
      out += shown;
      i += length ? length : 1;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
  va_copy(again, arguments);
  int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string out(length > 0 ? size_t(length) : 0, '\0');
  // The extra byte is for the closing null, which lands on the string's own terminator. A failed
  // or empty measurement skips this and gives an empty string.
  if (length > 0) vsnprintf(&out[0], out.size() + 1, format, again);
  va_end(again);
  return out;
}
