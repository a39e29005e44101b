// Drives that are CD-ROM images: the host side of the CD reader in
// src/platform/iso: the CD volume, which the drive table gives every drive
// whose path is an ISO 9660 image (2048-byte or raw 2352-byte sectors) or a
// cue sheet naming the data track of one.
#ifndef LUPOR_PLATFORM_POSIX_CD_DRIVES_H
#define LUPOR_PLATFORM_POSIX_CD_DRIVES_H

#include <string>

#include "platform/posix/image_drives.h"
#include "platform/posix/volume.h"

// Takes the drive table's path of a drive when it is a CD image: a regular
// file with an ISO 9660 volume descriptor at block 16, or a cue sheet. A
// file of neither kind is NotAnImage (another kind may take it); a cue
// sheet or a CD image that cannot be used is Rejected with `reason`. An
// image taken with `reason` set is one the user is to be told about (it
// ends before its volume does).
ImageDrive TakeCdDrive(int drive, const std::string& path, std::string& reason);
// Closes every CD image; for a new drive table.
void CloseCdDrives();

// The volume of CD drives: read only.
extern const Volume kCdVolume;

#endif
