// Drives that are FAT disk images: the host side of the image reader in
// src/platform/fat. The posix services hand every call that concerns an
// image drive, an image search or an image file to these functions.
#ifndef LUPOR_PLATFORM_POSIX_IMAGE_DRIVES_H
#define LUPOR_PLATFORM_POSIX_IMAGE_DRIVES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/dos_paths.h"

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
// Whether a drive (0 for A:) is an image.
bool IsImageDrive(int drive);
// Whether a DOS path lies on an image drive (a relative one: the current drive).
bool IsImagePath(ByteSpan path);
// Takes apart a full path of an image drive ("A:\DIR\A B.TXT") whose names
// are taken as the drive lists them, folded but otherwise exact: an image
// may store names that the rules of a DOS path cannot name (a blank, a
// wildcard, a dot in the base name, a colon, a byte such as FFh), and what
// the drive lists can be searched, read and changed. False for any other
// path, and for "." and ".."; the caller tries it where ParseDosPath fails.
bool ParseImagePath(ByteSpan path, DosLocation& out);
// Closes every image, with the files open on them; for a new drive table.
void CloseImageDrives();

bool ImageAllocationInfo(int drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector);
bool ImageDirectoryExists(const DosLocation& location);

// Directory search of an image directory; the search state in the entry
// tells an image search from a host one.
bool ImageFindFirst(const DosLocation& location, const std::string& mask, uint8_t attributeMask, DirEntry& entry);
bool IsImageSearch(const DirEntry& entry);
bool ImageFindNext(DirEntry& entry);
void ImageFindClose(DirEntry& entry);

// Files on an image. A file opens for reading; for writing it opens only
// to take a new stamp (the content is never written), and only while a
// walk of an image is under way, so a batch file cannot be opened there.
FileHandle ImageOpen(const DosLocation& location, uint8_t mode);
bool IsImageHandle(FileHandle handle);
int32_t ImageRead(FileHandle handle, uint8_t* buffer, uint32_t count);
int64_t ImageSeek(FileHandle handle, int64_t offset, uint8_t origin);
bool ImageSetFileStamp(FileHandle handle, PackedStamp stamp);
void ImageClose(FileHandle handle);
// Closes every image file (a stamp is written when it is set).
void CloseAllImageFiles();

bool ImageGetAttributes(ByteSpan path, uint8_t& attributes);
bool ImageSetAttributes(ByteSpan path, uint8_t attributes);

#endif
