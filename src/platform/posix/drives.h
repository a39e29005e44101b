// Setting up the drive table (drive_table.h) from LUPOR_DRIVES: each letter
// over a host directory or a disk image, the current drive and directory
// from the host's working directory.
#ifndef LUPOR_PLATFORM_POSIX_DRIVES_H
#define LUPOR_PLATFORM_POSIX_DRIVES_H

#include <string>
#include <vector>

#include "platform/posix/drive_table.h"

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

// The DOS path ("C:\TOOLS\LUPOR") of a host path, through the drive whose
// root is the longest prefix of it; false when no drive holds it or a part
// of it is not shown in DOS.
bool DosPathOfHostPath(const std::string& hostPath, std::string& dosPath);

#endif
