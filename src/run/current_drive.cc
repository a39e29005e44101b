/*
 * Converts between capital drive letters and zero-based DOS drive numbers (C is 2), to select a
 * drive or spell out the current directory.
 */
#include "run/current_drive.h"

#include "platform/dos_services.h"

bool MakeDriveCurrent(uint8_t letter) {
  if (letter < 'A' || letter > 'Z') return false;
  uint8_t drive = static_cast<uint8_t>(letter - 'A');
  DosSelectDrive(drive);
  return DosCurrentDrive() == drive;
}

bool TakeStartDirectory(Text<kPathCapacity>& out) {
  PathText directory;
  Clear(out);
  if (!DosCurrentDirectory(0, directory)) return false;
  AppendByte(out, static_cast<uint8_t>('A' + DosCurrentDrive()));
  AppendByte(out, ':');
  AppendByte(out, '\\');
  // Left empty, never cut: RunProgram goes back to this path unless it is empty.
  if (!Append(out, directory)) {
    Clear(out);
    return false;
  }
  return true;
}
