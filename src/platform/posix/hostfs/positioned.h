// Reads and writes at an offset of an open descriptor, whole: a read or
// write cut short or interrupted by a signal goes on where it stopped. The
// image, CD and container volumes read their images this way.
#ifndef LUPOR_PLATFORM_POSIX_HOSTFS_POSITIONED_H
#define LUPOR_PLATFORM_POSIX_HOSTFS_POSITIONED_H

#include <stdint.h>

namespace hostfs {

// Reads `count` bytes at `offset`; false at the file's end or on an error.
bool ReadAt(int descriptor, uint8_t* buffer, uint32_t count, uint64_t offset);
// Writes `count` bytes at `offset`; false on an error.
bool WriteAt(int descriptor, const uint8_t* bytes, uint32_t count, uint64_t offset);
// ReadAt as the read callback of the FAT and ISO readers: `context` points
// at the descriptor.
bool ReadDescriptorAt(void* context, uint64_t offset, uint8_t* buffer, uint32_t count);

}  // namespace hostfs

#endif
