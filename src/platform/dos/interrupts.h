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

// Interrupts called, and the vectors the program takes over.
constexpr uint8_t kBiosVideoInterrupt = 0x10;
constexpr uint8_t kBiosKeyboardInterrupt = 0x16;
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kBreakVector = 0x23;          // Ctrl-C and Ctrl-Break
constexpr uint8_t kCriticalErrorVector = 0x24;  // abort, retry, fail
constexpr uint8_t kDosIdleInterrupt = 0x28;

// The functions of interrupt 21h as AX holds them: the function in AH, the
// subfunction in AL. Where AL carries a value instead (an open mode, a seek
// origin, an exit code) it is or-ed in.
constexpr uint16_t kFunctionSelectDrive = 0x0E00;
constexpr uint16_t kFunctionCurrentDrive = 0x1900;
constexpr uint16_t kFunctionSetTransferArea = 0x1A00;
constexpr uint16_t kFunctionAllocationInfo = 0x1C00;
constexpr uint16_t kFunctionSetVector = 0x2500;
constexpr uint16_t kFunctionGetDate = 0x2A00;
constexpr uint16_t kFunctionGetTime = 0x2C00;
constexpr uint16_t kFunctionVersion = 0x3000;
constexpr uint16_t kFunctionChangeDirectory = 0x3B00;
constexpr uint16_t kFunctionCreate = 0x3C00;
constexpr uint16_t kFunctionOpen = 0x3D00;
constexpr uint16_t kFunctionClose = 0x3E00;
constexpr uint16_t kFunctionRead = 0x3F00;
constexpr uint16_t kFunctionWrite = 0x4000;  // zero bytes: truncates at the position
constexpr uint16_t kFunctionSeek = 0x4200;
constexpr uint16_t kFunctionGetAttributes = 0x4300;
constexpr uint16_t kFunctionSetAttributes = 0x4301;
constexpr uint16_t kFunctionDeviceInformation = 0x4400;
constexpr uint16_t kFunctionCurrentDirectory = 0x4700;
constexpr uint16_t kFunctionExit = 0x4C00;
constexpr uint16_t kFunctionFindFirst = 0x4E00;
constexpr uint16_t kFunctionFindNext = 0x4F00;
constexpr uint16_t kFunctionSetFileStamp = 0x5701;

// Function 1Ch's answer in AL for a drive that is not there.
constexpr uint8_t kNoSuchDrive = 0xFF;

// The BIOS functions in AX: interrupt 10h's cursor move, interrupt 16h's
// keystroke query and read.
constexpr uint16_t kBiosSetCursor = 0x0200;
constexpr uint16_t kBiosKeyWaiting = 0x0100;
constexpr uint16_t kBiosReadKey = 0x0000;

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
