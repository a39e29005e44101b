// The fuzz input as an image the readers read: their read callback over
// the input's bytes. A read past its end traps: a reader asks only for
// bytes the image's size says are there.
#ifndef LUPOR_TESTS_FUZZ_INPUT_H
#define LUPOR_TESTS_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace fuzz {

struct Input {
  const uint8_t* Data;
  size_t Size;
};

// `context` points at an Input.
inline bool ReadInput(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  const Input& input = *static_cast<const Input*>(context);
  if (offset > input.Size || count > input.Size - offset) __builtin_trap();
  memcpy(buffer, input.Data + offset, count);
  return true;
}

}  // namespace fuzz

#endif
