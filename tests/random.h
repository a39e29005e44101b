// The tests' one random generator: a 64-bit linear congruential generator
// (Knuth's MMIX constants) whose high bits are taken, so that a seed gives
// the same numbers on every machine and with every standard library. Trees
// and data made from it are the same from run to run; tests that depend on
// what was made depend on these exact sequences.
#ifndef LUPOR_TESTS_RANDOM_H
#define LUPOR_TESTS_RANDOM_H

#include <stdint.h>

namespace testing_support {

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : state_(seed) {}
  // The next number, 31 bits.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state_ >> 33);
  }
  // The next number below `n` (n > 0).
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

}  // namespace testing_support

#endif
