// Volumes: what answers for a drive. Each kind of drive (a host directory,
// a FAT disk image) is one volume, a table of operations that the drive
// table holds for each of its drives; the services of find.cc, files.cc,
// attributes.cc and drives.cc take the volume of a path (path_volume.h:
// its drive's, or that of containers for a path through one) and hand the
// call to it, and know no kind by name. A new kind is one new file that
// fills a table and one choice in the drive table.
//
// A search and an open file are objects the volume makes and the services
// keep in their one table of searches and one table of handles; the volume
// keeps its own state behind them. An operation a volume does not do is an
// explicit refusal: the default of VolumeFile, or an entry of the table
// that refuses.
#ifndef LUPOR_PLATFORM_POSIX_VOLUME_H
#define LUPOR_PLATFORM_POSIX_VOLUME_H

#include <stdint.h>

#include <memory>

#include "platform/dos_services.h"
#include "platform/posix/dos_paths.h"

// One directory search under way: a directory and a mask, and the entries
// of the directory by position.
class VolumeSearch {
 public:
  virtual ~VolumeSearch() = default;
  // Fills `entry` with the first entry at or after `position` that the
  // search takes (its name and what the volume delivers with it), and
  // `delivered` with its position; false at the end.
  virtual bool DeliverFrom(uint32_t position, DirEntry& entry, uint32_t& delivered) = 0;
  // Called once, after the first entry was delivered.
  virtual void Started() {}
  // Completes the entry delivered at `position` with what `needs` asks for
  // (DosCompleteEntry); a volume whose find record is complete does nothing.
  virtual void Complete(uint32_t position, DirEntry& entry, uint8_t needs) = 0;
};

// One open file of a volume. Closing is destroying it.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  virtual int32_t Read(uint8_t* buffer, uint32_t count) = 0;
  // Refused unless the volume writes files.
  virtual int32_t Write(const uint8_t*, uint32_t) { return -1; }
  virtual int64_t Seek(int64_t offset, uint8_t origin) = 0;
  virtual bool Truncate() { return false; }
  virtual bool SetStamp(PackedStamp stamp) = 0;
  virtual bool IsDevice() const { return false; }
};

struct Volume {
  // The search of the directory a pattern names ("C:\DOS\*.*") with an
  // attribute mask; null when it names none. The services deliver its
  // first entry.
  std::unique_ptr<VolumeSearch> (*OpenSearch)(ByteSpan pattern, uint8_t attributeMask);
  // Opens a file by DOS path for `mode` (kOpenRead, ...); null when it
  // cannot be opened. A path that names a device (CON, NUL) sets
  // `location.IsDevice` and its name, and the services open the device.
  std::unique_ptr<VolumeFile> (*Open)(ByteSpan path, uint8_t mode, DosLocation& location);
  // Creates or truncates the file at a location (no device); null when
  // refused.
  std::unique_ptr<VolumeFile> (*Create)(const DosLocation& location);
  bool (*GetAttributes)(ByteSpan path, uint8_t& attributes);
  bool (*SetAttributes)(ByteSpan path, uint8_t attributes);
  // Whether the location is a directory of the volume.
  bool (*DirectoryExists)(const DosLocation& location);
  bool (*AllocationInfo)(int drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector);
  // The room the file at a path takes where it lies (DosFileRoom); false
  // where that is its size in the drive's clusters.
  bool (*FileRoom)(ByteSpan path, int64_t size, int64_t& bytes, uint32_t& unit);
  // What a search ahead found in the file at a path (DosKnownContent): 1
  // holds the text, 0 does not, -1 not known.
  int8_t (*KnownContent)(ByteSpan path);
};

// The FileRoom of a volume whose files take its drive's clusters.
inline bool RoomInDriveClusters(ByteSpan, int64_t, int64_t&, uint32_t&) { return false; }

// The volume of host directories (host_volume.cc); that of FAT disk images
// is declared by image_drives.h.
extern const Volume kHostVolume;

#endif
