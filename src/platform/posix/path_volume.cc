// The one choice of volume for a path.
//
// A path is its drive's volume's unless containers are entered and the
// directory the call goes through is not one of the drive's volume: then a
// name on the way may be a file that holds a container, and only the
// volume of containers can answer. The two never both answer a path: the
// drive's volume has no directory below a file, and the volume of
// containers answers only a path through a container met as a host file.
// So a path that names nothing on either side (a missing directory, a file
// holding no container, any such path on an image or a CD) is refused the
// same way whichever is asked, and the choice names no kind of drive. It
// costs nothing until containers are entered; after, a path through the
// root costs nothing, and any other one lookup of its directory (a
// directory the call then finds cached).
//
// What is left is that a search of a host directory finds a container file
// as a directory. Whether a file holds a container only the volume of
// containers can tell (by its first bytes), and the host search must not
// name it, as no volume knows another. So this file, which knows both,
// gives the host search that test when containers are entered
// (FindFilesAsDirectories); before, the search has none to ask. It is no
// operation of the table of volumes: no service asks it of a path, the
// host search asks it of an entry of its own directory. Nor does the
// volume of containers give it itself: it would then know the host search,
// a room of another volume.
#include "platform/posix/path_volume.h"

#include <string>

#include "platform/posix/container_volume.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/host_find.h"

namespace {

// Whether a call on a drive of `volume` may be one for the volume of
// containers.
bool MayRunThroughContainer(const Volume* volume) { return volume && EnteringContainers(); }

// The volume of a call on a drive of `drive` that goes through the
// directory at `directory` (the drive's root when it has no names).
const Volume* ThroughDirectory(const Volume* drive, const DosLocation& directory) {
  if (directory.Names.empty()) return drive;
  return drive->DirectoryExists(directory) ? drive : &kContainerVolume;
}

}  // namespace

const Volume* VolumeOfPath(ByteSpan path) {
  const Volume* drive = VolumeOfDrive(DriveOfPath(path));
  if (!MayRunThroughContainer(drive)) return drive;
  DosLocation location;
  if (!ParseDosPath(path, location) || location.IsDevice || location.Names.empty()) return drive;
  location.Names.pop_back();
  return ThroughDirectory(drive, location);
}

const Volume* VolumeOfEntryAt(const DosLocation& location) {
  const Volume* drive = VolumeOfDrive(location.Drive);
  if (!MayRunThroughContainer(drive) || location.IsDevice || location.Names.empty()) return drive;
  DosLocation directory = location;
  directory.Names.pop_back();
  return ThroughDirectory(drive, directory);
}

const Volume* VolumeOfDirectoryAt(const DosLocation& location) {
  const Volume* drive = VolumeOfDrive(location.Drive);
  if (!MayRunThroughContainer(drive) || location.IsDevice) return drive;
  return ThroughDirectory(drive, location);
}

const Volume* VolumeOfPattern(ByteSpan pattern) {
  const Volume* drive = VolumeOfDrive(DriveOfPath(pattern));
  if (!MayRunThroughContainer(drive)) return drive;
  std::string directoryPart, mask;
  SplitPattern(std::string(reinterpret_cast<const char*>(pattern.Data), pattern.Length), directoryPart, mask);
  DosLocation directory;
  ByteSpan directorySpan{reinterpret_cast<const uint8_t*>(directoryPart.data()), uint32_t(directoryPart.size())};
  if (mask.empty() || !ParseDosPath(directorySpan, directory) || directory.IsDevice) return drive;
  return ThroughDirectory(drive, directory);
}

void EnterContainers() {
  StartEnteringContainers();
  FindFilesAsDirectories(IsEnteredContainer);
}
