// Drives that are FAT disk images: the host side of the image reader in
// src/platform/fat: the image volume, which the drive table gives every
// drive whose path is a disk image.
#ifndef LUPOR_PLATFORM_POSIX_IMAGE_DRIVES_H
#define LUPOR_PLATFORM_POSIX_IMAGE_DRIVES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/volume.h"

enum class ImageDrive {
  NotAnImage,  // the path names no regular file: a directory drive, or missing
  Taken,       // the drive is the image's FAT volume
  Unreadable,  // an image that cannot be opened for reading: refused like an unreadable root
  Rejected,    // no FAT volume there; `reason` says why
};

// Takes the drive table's path of a drive: a regular file, or a regular
// file and ":N" to pick partition N (1 to 255: MBR primaries 1 to 4,
// logical drives from 5, GPT entries by their place) of its partition
// table, when the path with the suffix names nothing itself. An image
// taken with `reason` set is one the user is to be told about (it is cut
// short).
ImageDrive TakeImageDrive(int drive, const std::string& path, std::string& reason);
// Closes every image; for a new drive table. Searches and files still
// open on them find them gone.
void CloseImageDrives();

// The volume of image drives: searches, files and attributes on them.
extern const Volume kImageVolume;

#endif
