// Drives and directories: functions 19h, 0Eh, 47h, 3Bh and 1Ch.
#include "platform/dos/interrupts.h"
#include "platform/dos_services.h"

uint8_t DosCurrentDrive() {
  Registers r{kFunctionCurrentDrive, 0, 0, 0, 0, 0};
  CallDos(r);
  return uint8_t(r.Ax);
}

void DosSelectDrive(uint8_t drive) {
  Registers r{kFunctionSelectDrive, 0, 0, drive, 0, 0};
  CallDos(r);
}

bool DosCurrentDirectory(uint8_t drive, PathText& out) {
  Clear(out);
  char directory[64];  // DOS writes at most 64 bytes, the NUL included
  Registers r{kFunctionCurrentDirectory, 0, 0, drive, Offset(directory), 0};
  if (!CallDos(r)) return false;
  uint32_t length = 0;
  while (length < sizeof directory && directory[length]) ++length;
  if (length == sizeof directory) return false;
  return Assign(out, ByteSpan{reinterpret_cast<const uint8_t*>(directory), length});
}

bool DosChangeDirectory(ByteSpan path) {
  DosPath p;
  if (!ToDosPath(path, p)) return false;
  Registers r{kFunctionChangeDirectory, 0, 0, Offset(p.Bytes), 0, 0};
  return CallDos(r);
}

bool DosAllocationInfo(uint8_t drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  // Function 1Ch returns a pointer to the media byte in DS:BX, so DS is
  // saved around it.
  uint32_t a = kFunctionAllocationInfo, c = 0, d = drive;
  asm volatile("pushw %%ds\n\tint %[vector]\n\tpopw %%ds"
               : "+a"(a), "+c"(c), "+d"(d)
               : [vector] "i"(kDosInterrupt)
               : "ebx", "memory", "cc");
  if (uint8_t(a) == kNoSuchDrive) return false;
  sectorsPerCluster = uint8_t(a);
  bytesPerSector = uint16_t(c);
  return true;
}

// Every file of a DOS drive takes its drive's clusters.
bool DosFileRoom(ByteSpan, int64_t, int64_t&, uint32_t&) { return false; }
