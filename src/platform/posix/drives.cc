// The DOS services of drives and directories over the drive table, and
// where a host path lies on the drives.
#include "platform/posix/drives.h"

#include "platform/dos_services.h"
#include "platform/posix/directories.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/path_volume.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

namespace {

// How many leading bytes of `path` the root covers, at a name boundary;
// 0 when it does not hold the path.
size_t RootCovers(const std::string& root, const std::string& path) {
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return 0;
  if (path.size() != root.size() && path[root.size()] != '/') return 0;
  return root.size();
}

}  // namespace

// The drive holding a host path (the longest root wins, the lowest letter
// among equals) and the DOS names of the path below its root.
bool LocateHostPath(const std::string& hostPath, int& drive, std::vector<std::string>& names) {
  size_t best = 0;
  drive = -1;
  for (int d = 0; d < kDriveLetters; ++d) {
    size_t covered = DriveAt(d).Exists ? RootCovers(DriveAt(d).Root, hostPath) : 0;
    if (covered > best) best = covered, drive = d;
  }
  if (drive < 0) return false;
  names.clear();
  DirectoryRef directory = OpenRootDirectory(drive);
  size_t start = best;
  while (start < hostPath.size()) {
    if (hostPath[start] == '/') {
      ++start;
      continue;
    }
    size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    std::string hostName = hostPath.substr(start, end - start);
    start = end;
    if (!directory) return false;
    const HostEntry* found = nullptr;
    for (const HostEntry& entry : directory->Entries)
      if (entry.HostName == hostName) found = &entry;
    if (!found) return false;
    names.push_back(found->DosName);
    directory = found->IsDirectory ? OpenDosDirectory(drive, names, names.size()) : nullptr;
  }
  return true;
}

bool DosPathOfHostPath(const std::string& hostPath, std::string& dosPath) {
  int drive;
  std::vector<std::string> names;
  if (!LocateHostPath(hostPath, drive, names)) return false;
  dosPath = std::string(1, char('A' + drive)) + ":";
  if (names.empty()) dosPath += '\\';
  for (const std::string& name : names) dosPath += '\\' + name;
  return true;
}

// ---- The DOS services of drives and directories ----------------------------

namespace {

// Drive number of the services (0 = current, 1 = A:) to a drive index.
int DriveOfNumber(uint8_t number) { return number == 0 ? CurrentDrive() : number - 1; }

}  // namespace

uint8_t DosCurrentDrive() {
  CheckBreak();
  return uint8_t(CurrentDrive());
}

void DosSelectDrive(uint8_t drive) {
  CheckBreak();
  if (DriveExists(drive)) SetCurrentDrive(drive);
}

bool DosCurrentDirectory(uint8_t drive, PathText& out) {
  CheckBreak();
  Clear(out);
  int d = DriveOfNumber(drive);
  if (!DriveExists(d) || !DriveAt(d).DirectoryKnown) return false;
  std::string text;
  for (const std::string& name : DriveAt(d).CurrentDirectory) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  if (text.size() > PathText::kCapacity) return false;
  return Assign(out, ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())});
}

bool DosChangeDirectory(ByteSpan path) {
  CheckBreak();
  DosLocation location;
  if (!ParseDosPath(path, location) || location.IsDevice) return false;
  if (!VolumeOfDirectoryAt(location)->DirectoryExists(location)) return false;
  DriveAt(location.Drive).CurrentDirectory = location.Names;
  DriveAt(location.Drive).DirectoryKnown = true;
  return true;
}

bool DosAllocationInfo(uint8_t drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  CheckBreak();
  const Volume* volume = VolumeOfDrive(DriveOfNumber(drive));
  return volume && volume->AllocationInfo(DriveOfNumber(drive), sectorsPerCluster, bytesPerSector);
}

bool DosFileRoom(ByteSpan path, int64_t size, int64_t& bytes, uint32_t& unit) {
  CheckBreak();
  const Volume* volume = VolumeOfPath(path);
  return volume && volume->FileRoom(path, size, bytes, unit);
}
