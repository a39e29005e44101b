// The process: start, parameter words, memory, break and exit.
//
// The entry code (startup.S) sets up the segments and calls DosMain. The
// command tail is read from the PSP and the program path from behind the
// environment strings (DOS 3 and later), both copied into the data segment
// once. Memory for DosAllocate comes from the space between the zeroed data
// and the stack, which keeps a fixed reserve.
#include "platform/dos/console.h"
#include "platform/dos/interrupts.h"
#include "platform/dos_services.h"
#include "run/run_program.h"
#include "settings/run_settings.h"

extern "C" {
uint16_t DosPspSegment;
// From the linker script and the entry code.
extern uint8_t __bss_end[];
extern uint8_t __stack_top[];
void DosCriticalErrorHandler();
void DosBreakEntry();
[[noreturn]] void DosMain();
[[noreturn]] void DosBreakExit();
}

namespace {

constexpr uint16_t kPspTailLength = 0x80;
constexpr uint16_t kPspTail = 0x81;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint32_t kTailCapacity = 127;
constexpr uint32_t kProgramPathCapacity = 128;
// The environment is at most 32 KiB; a scan never runs past it.
constexpr uint16_t kEnvironmentLimit = 0x8000;
// Stack kept free of the heap: the walk's levels and the content search.
constexpr uint32_t kStackReserve = 12 * 1024;
constexpr uint8_t kExitBreak = 255;

struct WordAt {
  uint8_t Start, Length;
};

uint8_t tail[kTailCapacity];
WordAt words[kTailCapacity / 2 + 1];
uint32_t wordCount;
uint8_t programPath[kProgramPathCapacity];
uint32_t programPathLength;
BreakHandler breakHandler;
uint8_t* heapNext;

void ReadCommandTail() {
  uint32_t length = PeekByte(DosPspSegment, kPspTailLength);
  if (length > kTailCapacity) length = kTailCapacity;
  for (uint32_t i = 0; i < length; ++i) tail[i] = PeekByte(DosPspSegment, uint16_t(kPspTail + i));
  for (uint32_t i = 0; i < length;) {
    if (tail[i] <= ' ') {
      ++i;
      continue;
    }
    uint32_t start = i;
    while (i < length && tail[i] > ' ') ++i;
    words[wordCount++] = WordAt{uint8_t(start), uint8_t(i - start)};
  }
}

uint8_t DosMajorVersion() {
  Registers r{kFunctionVersion, 0, 0, 0, 0, 0};
  CallDos(r);
  return uint8_t(r.Ax);
}

// Behind the environment's last string (an empty string ends them) DOS 3
// and later put a word count and the program's full path.
void ReadProgramPath() {
  if (DosMajorVersion() < 3) return;
  uint16_t environment = PeekWord(DosPspSegment, kPspEnvironment);
  if (environment == 0) return;
  uint16_t at = 0;
  while (at < kEnvironmentLimit && PeekByte(environment, at) != 0) {
    while (at < kEnvironmentLimit && PeekByte(environment, at) != 0) ++at;
    ++at;
  }
  if (at >= kEnvironmentLimit || PeekWord(environment, uint16_t(at + 1)) == 0) return;
  at = uint16_t(at + 3);
  while (programPathLength < kProgramPathCapacity) {
    uint8_t c = PeekByte(environment, uint16_t(at + programPathLength));
    if (c == 0) break;
    programPath[programPathLength++] = c;
  }
}

void SetInterruptVector(uint8_t number, void (*handler)()) {
  uint32_t a = kFunctionSetVector | number, d = uint16_t(reinterpret_cast<uintptr_t>(handler));
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint %[vector]\n\tpopw %%ds"
               : "+a"(a)
               : "d"(d), [vector] "i"(kDosInterrupt)
               : "memory", "cc");
}

}  // namespace

extern "C" void DosMain() {
  heapNext = __bss_end;
  ReadCommandTail();
  ReadProgramPath();
  SetInterruptVector(kCriticalErrorVector, DosCriticalErrorHandler);
  SetInterruptVector(kBreakVector, DosBreakEntry);
  StartConsole();
  ResetRunSettings();
  RunProgram();
}

extern "C" void DosBreakExit() {
  BreakHandler handler = breakHandler;
  breakHandler = nullptr;
  if (handler) handler();
  DosExit(kExitBreak);
}

uint32_t DosWordCount() { return wordCount; }

bool DosWord(uint32_t index, ByteSpan& word) {
  if (index == 0) {
    word = ByteSpan{programPath, programPathLength};
    return true;
  }
  if (index > wordCount) {
    word = ByteSpan{nullptr, 0};
    return false;
  }
  word = ByteSpan{tail + words[index - 1].Start, words[index - 1].Length};
  return true;
}

void DosExit(uint8_t code) {
  uint32_t a = kFunctionExit | code;
  asm volatile("int %[vector]" : : "a"(a), [vector] "i"(kDosInterrupt) : "memory");
  __builtin_unreachable();
}

void* DosAllocate(uint32_t bytes) {
  uint32_t limit = uint32_t(reinterpret_cast<uintptr_t>(__stack_top)) - kStackReserve;
  uint32_t next = uint32_t(reinterpret_cast<uintptr_t>(heapNext));
  uint32_t rounded = (bytes + 3) & ~3u;
  if (rounded < bytes || next > limit || rounded > limit - next) return nullptr;
  void* block = heapNext;
  heapNext += rounded;
  return block;
}

void DosSetBreakHandler(BreakHandler handler) { breakHandler = handler; }
