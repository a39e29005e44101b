// The host volume: a drive over a host directory. Its search is
// host_find.cc, its files host_files.cc, its attributes host_attributes.cc,
// its name tables directories.cc; this file fills the table of operations
// and answers what is left: attributes by path, whether a directory
// exists, and the allocation information from the root's block size.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/posix/directories.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/host_attributes.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_find.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/volume.h"

namespace {

constexpr uint16_t kBytesPerSector = 512;
// The largest cluster DOS knows: 128 sectors of 512 bytes.
constexpr uint32_t kMostSectorsPerCluster = 128;

// The entry a path names, with its stat; false when there is none (a root
// has no entry of its own).
bool LocateEntry(ByteSpan path, DirectoryRef& directory, int32_t& index, struct stat& info) {
  DosLocation location;
  if (!ParseDosPath(path, location) || location.IsDevice) return false;
  if (!FindDosEntry(location, directory, index) || index < 0) return false;
  const HostEntry& entry = directory->Entries[size_t(index)];
  return fstatat(directory->Descriptor, entry.HostName.c_str(), &info, 0) == 0 &&
         (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

// Whether an entry is a file that searches find as a directory: a
// container that is entered. A change of attributes asked from its
// listing (with the directory bit) is one of its file's.
bool ShownAsDirectory(const HostDirectory& directory, const HostEntry& entry, const struct stat& info) {
  return S_ISREG(info.st_mode) && FileIsFoundAsDirectory(directory.Descriptor, entry.HostName);
}

bool GetHostAttributes(ByteSpan path, uint8_t& attributes) {
  DirectoryRef directory;
  int32_t index;
  struct stat info;
  if (!LocateEntry(path, directory, index, info)) return false;
  attributes = ReadAttributes(*directory, directory->Entries[size_t(index)], info);
  return true;
}

bool SetHostAttributes(ByteSpan path, uint8_t attributes) {
  DirectoryRef directory;
  int32_t index;
  struct stat info;
  if (!LocateEntry(path, directory, index, info)) return false;
  const HostEntry& entry = directory->Entries[size_t(index)];
  if ((attributes & kAttrDirectory) && ShownAsDirectory(*directory, entry, info))
    attributes = uint8_t(attributes & ~kAttrDirectory);
  bool written = WriteAttributes(*directory, entry, attributes);
  NoteHostChange(info);
  return written;
}

bool HostDirectoryExists(const DosLocation& location) {
  return OpenDosDirectory(location.Drive, location.Names, location.Names.size()) != nullptr;
}

bool HostAllocationInfo(int drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  struct statvfs info;
  if (fstatvfs(DriveRootDescriptor(drive), &info) != 0) return false;
  uint32_t sectors = uint32_t(info.f_bsize / kBytesPerSector);
  if (sectors == 0) sectors = 1;
  if (sectors > kMostSectorsPerCluster) sectors = kMostSectorsPerCluster;
  sectorsPerCluster = uint8_t(sectors);
  bytesPerSector = kBytesPerSector;
  return true;
}

}  // namespace

const Volume kHostVolume = {
    OpenHostSearch, OpenHostPath,        CreateHostFile,     GetHostAttributes,
    SetHostAttributes, HostDirectoryExists, HostAllocationInfo, RoomInDriveClusters, KnownContent,
};
