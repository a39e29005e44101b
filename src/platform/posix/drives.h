// The drive table: DOS drive letters over host directories, with a current
// drive and one current directory per drive.
#ifndef LUPOR_PLATFORM_POSIX_DRIVES_H
#define LUPOR_PLATFORM_POSIX_DRIVES_H

#include <string>
#include <vector>

constexpr int kDriveLetters = 26;

// Reads the drive table from the text of LUPOR_DRIVES ("C=/srv/dos/c;
// D=/mnt/data"), or takes C: over "/" when `table` is null, and sets the
// current drive and directory from the host's working directory. Returns
// false with a reason in `error` when the table is malformed: a letter
// outside A to Z, a path that is not absolute, a letter given twice, a root
// that is missing, not a directory or cannot be read, or no drive at all.
bool SetUpDrives(const char* table, std::string& error);
// What the table set up last is to tell the user although it holds: an
// image drive whose image ends before its volume does.
const std::vector<std::string>& DriveTableWarnings();

// Whether a drive (0 for A:) exists.
bool DriveExists(int drive);
// The current drive, 0 for A:.
int CurrentDrive();
// An open descriptor of the drive's root.
int DriveRootDescriptor(int drive);

// The current directory of a drive as DOS names below its root.
const std::vector<std::string>& CurrentDirectoryOf(int drive);
// Whether the drive has a current directory at all: none has while the
// host's working directory lies on no drive, until a change of directory.
bool CurrentDirectoryKnown(int drive);

// The DOS path ("C:\TOOLS\LUPOR") of a host path, through the drive whose
// root is the longest prefix of it; false when no drive holds it or a part
// of it is not shown in DOS.
bool DosPathOfHostPath(const std::string& hostPath, std::string& dosPath);

#endif
