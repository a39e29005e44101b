// What the DOS platform's files share about standard output.
#ifndef LUPOR_PLATFORM_DOS_CONSOLE_H
#define LUPOR_PLATFORM_DOS_CONSOLE_H

#include <stdint.h>

#include "platform/dos_services.h"

// Device information bits of IOCTL function 4400h.
constexpr uint16_t kDeviceBit = 0x80;
constexpr uint16_t kConsoleOutputBit = 0x02;

// The device information word of an open handle; 0 when DOS refuses.
uint16_t DosDeviceInformation(FileHandle file);
// Writes to a handle through function 40h; the number written or -1.
int32_t DosWriteFile(FileHandle file, const uint8_t* buffer, uint32_t count);
// Notes whether standard output is the screen, once at start.
void StartConsole();

#endif
