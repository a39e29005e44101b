// 7z, LZH (LHA) and CAB archives, read through libarchive.
//
// These are the formats of the DOS era (and 7z) that libarchive reads
// well; ZIP has a reader of its own (zip_archive.h), and tar, gzip, RAR,
// ISO images and the other formats libarchive knows are not entered: tar
// and gzip are not DOS containers, and no free tool here makes RAR files
// to hold the reader to. Each handle is opened for the one format that the
// signature showed, so libarchive never guesses another.
//
// The member list is read once, in archive order. A member's fields:
// - Name: libarchive's wide form of it, in UTF-8 (libarchive is called
//   in a UTF-8 locale, whatever the process's); LZH and CAB names not
//   marked as Unicode are read as code page 437. Paths use "/" or "\".
// - Stamp and attributes: CAB files and LZH headers of levels 0 and 1
//   record the DOS attribute byte (read-only, hidden, system, archive) and
//   a DOS stamp, which libarchive does not hand on; they are read as
//   recorded from the CAB's file table and from the LZH header at
//   libarchive's header position. Otherwise (7z, LZH level 2, a CAB member
//   whose table record does not match libarchive's name) the stamp is the
//   modification time in local time, packed as DOS packs it (the implied
//   directories' stamp when none is recorded), and the attributes are
//   derived from the mode libarchive gives (DerivedAttributes: directory,
//   read-only without write bits, archive on files, hidden for a name
//   beginning with "."): libarchive hands on no hidden or system bit of
//   7z, and level-2 LZH headers keep theirs in an extended header not
//   read here.
// - Sizes: the declared size; StoredSize is the same, since libarchive
//   does not tell a member's compressed bytes (a solid block has none).
//
// Content is streamed with archive_read_data into the caller's buffer,
// never past the declared size (a longer member fails), and at most
// kLibArchiveMostRatio bytes per byte of the container over all members
// read, against bombs. One member is read at a time: opening another ends
// the one before (Superseded). Members opened in archive order are read
// in one pass; opening an earlier one, or the same one again, reopens the
// container and skips from its start, which for a solid 7z block means
// decompressing every member before it. Encrypted members are listed and
// fail to read.
//
// Memory: libarchive's decoders allocate what the container declares (a
// 7z's encoded header or dictionary size); a request the machine cannot
// give fails, and the archive counts as damaged (a 7z header declaring
// 3 TiB does not open). What this reader holds itself is a 64 KiB block
// and the tree.
#ifndef LUPOR_PLATFORM_ARCHIVE_LIB_ARCHIVE_H
#define LUPOR_PLATFORM_ARCHIVE_LIB_ARCHIVE_H

#include <memory>

#include "platform/archive/archive.h"

// LZMA on runs of zeros gives some 7,000 bytes per byte; twice that and
// more is taken for a bomb. Small containers may always give this much:
constexpr uint64_t kLibArchiveMostRatio = 16384;
constexpr uint64_t kLibArchiveLeastBudget = 64ull << 20;

// Opens a 7z, LZH or CAB archive (the kind its signature shows). Returns
// nullptr with `result` saying why when its member list cannot be read.
std::unique_ptr<Archive> OpenLibArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                        ArchiveOpenResult& result);

#endif
