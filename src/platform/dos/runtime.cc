// What the compiler calls on its own and no C library provides here: block
// copies and fills, and the 64-bit division of a 32-bit processor.
//
// This file is compiled with -fno-builtin, so these loops stay loops and
// never turn back into calls of themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  while (count--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    while (count--) d[count] = s[count];
  }
  return to;
}

void* memset(void* to, int value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  while (count--) *d++ = static_cast<uint8_t>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (; count; --count, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// Unsigned 64-bit division by shifting and subtracting; a divisor of 0
// gives all ones, as no caller divides by zero.
static uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  if (divisor == 0) {
    if (remainder) *remainder = dividend;
    return ~uint64_t(0);
  }
  if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
    uint32_t n = static_cast<uint32_t>(dividend), d = static_cast<uint32_t>(divisor);
    if (remainder) *remainder = n % d;
    return n / d;
  }
  uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t(1) << bit;
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return DivideUnsigned(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t r;
  DivideUnsigned(a, b, &r);
  return r;
}

static uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t __divdi3(int64_t a, int64_t b) {
  uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
  return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t r;
  DivideUnsigned(Magnitude(a), Magnitude(b), &r);
  return static_cast<int64_t>(a < 0 ? 0 - r : r);
}

}  // extern "C"
