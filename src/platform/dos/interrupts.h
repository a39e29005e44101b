// Register-level calls of MS-DOS (interrupt 21h) and the PC BIOS, and reads
// and writes of memory outside the data segment.
//
// The program runs in real mode with DS = ES = SS, so a data pointer's low
// 16 bits are its offset in every segment register the calls use. Far
// memory (the PSP, the environment, the BIOS data area) is reached through
// FS, which the compiled code never uses.
#ifndef LUPOR_PLATFORM_DOS_INTERRUPTS_H
#define LUPOR_PLATFORM_DOS_INTERRUPTS_H

#include <stdint.h>

#include "platform/text.h"

struct Registers {
  uint16_t Ax, Bx, Cx, Dx, Si, Di;
};

// Calls interrupt 21h with the registers and stores what DOS returned in
// them. Returns false when DOS set the carry flag (AX then holds the error).
extern "C" bool CallDos(Registers* r);
inline bool CallDos(Registers& r) { return CallDos(&r); }

// The offset of a data pointer in the data segment.
inline uint16_t Offset(const void* p) { return uint16_t(reinterpret_cast<uintptr_t>(p)); }

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  uint32_t at = offset;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(uint32_t(segment)), "r"(at) : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  uint32_t at = offset;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(uint32_t(segment)), "r"(at) : "memory");
  return value;
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t at = offset;
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(uint32_t(segment)), "r"(at), "q"(value) : "memory");
}

// A path as DOS takes it: NUL-terminated, at most 127 characters. False
// when it does not fit or holds a NUL, which DOS would take as its end.
struct DosPath {
  char Bytes[128];
};
inline bool ToDosPath(ByteSpan path, DosPath& out) {
  if (path.Length >= sizeof out.Bytes) return false;
  for (uint32_t i = 0; i < path.Length; ++i) {
    if (path.Data[i] == 0) return false;
    out.Bytes[i] = char(path.Data[i]);
  }
  out.Bytes[path.Length] = 0;
  return true;
}

// The segment of the program segment prefix, stored by the entry code.
extern "C" uint16_t DosPspSegment;

#endif
