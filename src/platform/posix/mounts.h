// Setting up the drive table (drive_table.h) from LUPOR_DRIVES: each letter
// over a host directory or a disk image, the current drive and directory
// from the host's working directory.
#ifndef LUPOR_PLATFORM_POSIX_MOUNTS_H
#define LUPOR_PLATFORM_POSIX_MOUNTS_H

#include <string>
#include <vector>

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

#endif
