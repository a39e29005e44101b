// The volume of a path: the one choice of volume that each service makes
// before it hands its call on. A path is answered by its drive's volume,
// or, while containers are entered, by the volume of containers when it
// runs through a container met as a host file
// ("C:\DISKS\GAME1.ZIP\INSTALL.EXE"). Nothing above this file names the
// volume of containers.
#ifndef LUPOR_PLATFORM_POSIX_PATH_VOLUME_H
#define LUPOR_PLATFORM_POSIX_PATH_VOLUME_H

#include "platform/posix/dos_paths.h"
#include "platform/posix/volume.h"
#include "platform/text.h"

// The volume of the entry a path names (a file to open, the attributes of
// an entry, what a search ahead found in a file); null when its drive does
// not exist.
const Volume* VolumeOfPath(ByteSpan path);
// The volume of the entry at a location taken apart (a file to create);
// its drive exists.
const Volume* VolumeOfEntryAt(const DosLocation& location);
// The volume of the directory a location names (a change of directory);
// its drive exists.
const Volume* VolumeOfDirectoryAt(const DosLocation& location);
// The volume that searches the directory of a search pattern ("C:\DOS\*.*"
// searches C:\DOS); null when its drive does not exist.
const Volume* VolumeOfPattern(ByteSpan pattern);

// From now on containers are entered: a path through one is answered by
// the volume of containers, and a search of a host directory finds a
// container file there as a directory. Before, they are files.
void EnterContainers();

#endif
