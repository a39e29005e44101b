// Containers entered as directories: when the run asks for it, an archive
// that the walk meets as a host file (ZIP; 7z, LZH and CAB through
// libarchive), a FAT image (a bare volume, or the first FAT volume of a
// partitioned disk) or a CD image (ISO 9660, through src/platform/iso) is
// found as a directory of the same name, and those inside it, four deep;
// a path
// through it ("C:\DISKS\GAME1.ZIP\INSTALL.EXE") is answered by the
// container volume over that file. A container is told by its first bytes
// (signature, boot sector, partition table, volume descriptor) alone.
// Inside a FAT image that is a host file, changes are written as on an
// image drive (image_writes.h); everything else inside is read only: a
// change is refused as on a write-protected diskette.
#ifndef LUPOR_PLATFORM_POSIX_CONTAINER_VOLUME_H
#define LUPOR_PLATFORM_POSIX_CONTAINER_VOLUME_H

#include <string>

#include "platform/posix/volume.h"

// From now on containers are entered; before, they are files.
void StartEnteringContainers();
bool EnteringContainers();
// Forgets the containers kept open and what is known of files, for a new
// drive table: a path names another file then. Searches and files still
// open keep the containers they hold.
void ForgetContainers();

// Whether the host file `hostName` in the directory open at `directory`
// is a regular file holding a container that is entered. Asked only
// while containers are entered; the answer is kept for the file as it is
// (device, inode, size and time).
bool IsEnteredContainer(int directory, const std::string& hostName);

// The volume of paths below a container. Its operations answer only for
// paths that pass through a container file of a host drive, and refuse any
// other; the choice of volume for a path (path_volume.h) hands it those
// whose directory is no host directory.
extern const Volume kContainerVolume;

#endif
