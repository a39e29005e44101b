// The drive table: for each letter whether it is a drive, its root, the
// volume that answers for it, and its current directory; and the current
// drive. A record and nothing more: it calls no other room, so every room
// may ask it.
#ifndef LUPOR_PLATFORM_POSIX_DRIVE_TABLE_H
#define LUPOR_PLATFORM_POSIX_DRIVE_TABLE_H

#include <string>
#include <vector>

#include "platform/text.h"

constexpr int kDriveLetters = 26;

struct Volume;

struct DriveRecord {
  bool Exists = false;
  // The kind of drive: its volume's table of operations (volume.h).
  const Volume* Kind = nullptr;
  std::string Root;  // real host path of a directory drive
  int RootDescriptor = -1;
  std::vector<std::string> CurrentDirectory;
  // False while the drive has no current directory: the host's working
  // directory could not be placed on any drive (deleted, outside every root,
  // behind an unreadable directory). Only a change of directory gives it one.
  bool DirectoryKnown = true;
};

// The record of a drive (0 for A:, up to kDriveLetters - 1).
DriveRecord& DriveAt(int drive);

// Whether a drive (0 for A:) exists.
bool DriveExists(int drive);
// The current drive, 0 for A:.
int CurrentDrive();
void SetCurrentDrive(int drive);
// An open descriptor of the drive's root.
int DriveRootDescriptor(int drive);
// The current directory of a drive as DOS names below its root.
const std::vector<std::string>& CurrentDirectoryOf(int drive);
// Whether the drive has a current directory at all: none has while the
// host's working directory lies on no drive, until a change of directory.
bool CurrentDirectoryKnown(int drive);

// The drive a DOS path names by its letter, else the current drive; the
// letter is not checked (a drive that does not exist, or no letter at all,
// gives a number that DriveExists refuses).
int DriveOfPath(ByteSpan path);
// The volume of an existing drive; null for any other number.
const Volume* VolumeOfDrive(int drive);

#endif
