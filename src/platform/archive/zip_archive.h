// ZIP archives, read from their central directory.
//
// The end-of-central-directory record is looked for backwards in the last
// 64 KiB + 22 bytes (the longest comment and the record), the ZIP64
// locator and record just before it give 64-bit counts and offsets, and
// the central directory is then read record by record in its own order,
// through a window of fixed size. A record that is cut short, or a
// signature that is wrong, ends the list (ArchiveNotes::ListCutShort).
// Self-extracting programs and split archives are not entered: a ZIP
// starts with a local header (or is an empty archive).
//
// A member's fields:
// - Name: code page 437, unless flag bit 11 says UTF-8, an Info-ZIP
//   Unicode path field (0x7075) whose CRC matches the recorded name gives
//   its UTF-8 form, or a Unix or OS X maker (hosts 3, 19) recorded valid
//   UTF-8, as zip does there without the flag. The tree (archive.h) makes
//   8.3 names of it.
// - Directory: a name ending in "/", or the directory attribute.
// - Attributes: made by MS-DOS, OS/2 HPFS, Windows NTFS or VFAT (hosts 0,
//   6, 10, 14), the low byte of the external attributes is the member's DOS
//   attribute byte and is taken as it is. Made elsewhere, they are derived
//   as for a host file (DerivedAttributes): the Unix mode in the high 16
//   bits for Unix and OS X (hosts 3, 19) tells read-only and a directory.
// - Stamp: the record's DOS date and time, as stored.
// - Sizes: the compressed and uncompressed sizes, from the ZIP64 field
//   where the record holds 0xFFFFFFFF.
//
// Content: methods 0 (stored) and 8 (deflate, through zlib) are read, in
// blocks of 64 KiB of input; any other method, and encrypted members, are
// listed but fail to read. A member never delivers more bytes than its
// declared size, its CRC-32 and length are checked at the end, and it is
// refused before any output when its sizes are impossible (a stored member
// whose sizes differ, a deflated one declaring more than 1032 bytes per
// compressed byte, the most deflate can give) or when its data overlaps
// another member's (the overlapping kind of zip bomb, where many members
// share one compressed kernel).
#ifndef LUPOR_PLATFORM_ARCHIVE_ZIP_ARCHIVE_H
#define LUPOR_PLATFORM_ARCHIVE_ZIP_ARCHIVE_H

#include <memory>

#include "platform/archive/archive.h"

// Deflate codes at most 258 bytes in one bit-pair of a fixed code: 1032
// bytes out per byte in, plus a few bytes of block overhead.
constexpr uint64_t kDeflateMostRatio = 1032;

// Opens a ZIP archive. Returns nullptr with `result` saying why when its
// central directory cannot be found or read.
std::unique_ptr<Archive> OpenZipArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                        ArchiveOpenResult& result);

#endif
