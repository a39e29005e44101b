// Where a host path lies on the drives of the drive table (drive_table.h);
// the DOS services of drives and directories are declared by
// dos_services.h.
#ifndef LUPOR_PLATFORM_POSIX_DRIVES_H
#define LUPOR_PLATFORM_POSIX_DRIVES_H

#include <string>
#include <vector>

#include "platform/posix/drive_table.h"

// The drive holding a host path (the longest root wins, the lowest letter
// among equals) and the DOS names of the path below its root; false when
// no drive holds it or a part of it is not shown in DOS.
bool LocateHostPath(const std::string& hostPath, int& drive, std::vector<std::string>& names);

// The DOS path ("C:\TOOLS\LUPOR") of a host path, through the drive whose
// root is the longest prefix of it; false when no drive holds it or a part
// of it is not shown in DOS.
bool DosPathOfHostPath(const std::string& hostPath, std::string& dosPath);

#endif
