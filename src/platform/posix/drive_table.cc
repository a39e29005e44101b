// The drive table's records. Setting it up (drives.cc) and everything that
// reads it go through these few functions.
#include "platform/posix/drive_table.h"

#include "criteria/fold.h"

namespace {

DriveRecord drives[kDriveLetters];
int currentDrive = 2;

}  // namespace

DriveRecord& DriveAt(int drive) { return drives[drive]; }

bool DriveExists(int drive) { return drive >= 0 && drive < kDriveLetters && drives[drive].Exists; }

int CurrentDrive() { return currentDrive; }

void SetCurrentDrive(int drive) { currentDrive = drive; }

int DriveRootDescriptor(int drive) { return drives[drive].RootDescriptor; }

const std::vector<std::string>& CurrentDirectoryOf(int drive) { return drives[drive].CurrentDirectory; }

bool CurrentDirectoryKnown(int drive) { return drives[drive].DirectoryKnown; }

int DriveOfPath(ByteSpan path) {
  if (path.Length >= 2 && path.Data[1] == ':') return FoldChar(path.Data[0]) - 'A';
  return currentDrive;
}

const Volume* VolumeOfDrive(int drive) { return DriveExists(drive) ? drives[drive].Kind : nullptr; }
