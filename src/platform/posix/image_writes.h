// Changes of entries in a FAT image file, in place: the one writer of the
// image drives and of the FAT images entered as containers.
//
// The image is opened for writing only at the first change, by the name
// its owner knows it, and kept only when that is the very file being read.
// Each change takes an exclusive advisory lock (flock) around one read
// and at most one write of the entry, waiting up to about a second for a
// holder that lets it go (another run of this program holds it for
// moments only) and no more for that image once a holder kept it so long.
// Under the lock the entry is read again, and only what the change asks
// for goes into it, the attribute bits it sets or clears (one byte) or the
// time and date words it gives (the stamp), so that a change another
// program made since the listing is kept. Nothing else is written: no FAT,
// no content. An image file without any write bit refuses, as a
// write-protected diskette does, even for root.
#ifndef LUPOR_PLATFORM_POSIX_IMAGE_WRITES_H
#define LUPOR_PLATFORM_POSIX_IMAGE_WRITES_H

#include <stdint.h>

#include <functional>

#include "platform/dos_services.h"
#include "platform/fat/fat_volume.h"

// What a change asks of an entry: the attribute bits it sets or clears
// (the others are left as the entry holds them now), and whether it gives
// a new time or date.
struct EntryChange {
  uint8_t Bits;  // the attribute bits to write
  uint8_t Attributes;
  bool NewTime, NewDate;
  uint16_t Time, Date;
};

// The change that turns what the listing showed of an entry into
// `attributes`: the bits that differ are the ones it sets or clears.
EntryChange AttributeChange(const FatEntry& listed, uint8_t attributes);
// The change that gives an entry `stamp`: the words that differ from what
// the listing showed are the ones asked for.
EntryChange StampChange(const FatEntry& listed, PackedStamp stamp);

// One image file that changes are written into.
class ImageWriter {
 public:
  // `readDescriptor` is the image open for reading (its owner closes it);
  // `reopen` opens the same file for reading and writing by the name its
  // owner knows (-1 when it cannot).
  ImageWriter(int readDescriptor, std::function<int()> reopen);
  ~ImageWriter();
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // Whether the image takes changes: it has a write bit, and it opens for
  // writing (at the first call) as the file being read.
  bool OpenForWriting();
  // Makes `change` in the entry of `volume` that the listing showed as
  // `listed`, under the lock, when the 32 bytes at its offset still are
  // that entry; `listed` then takes the change. False when refused or not
  // written.
  bool Write(const FatVolume& volume, FatEntry& listed, const EntryChange& change);

 private:
  bool Lock();

  int read_;
  std::function<int()> reopen_;
  int write_ = -1;
  bool lockKept_ = false;  // the lock stayed taken for the whole last wait
};

#endif
