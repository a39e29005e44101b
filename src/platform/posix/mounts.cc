// Setting up the drive table (drive_table.h) from LUPOR_DRIVES: each letter
// over a host directory or a disk image (the first kind of image that
// takes the file), the drive roots held open for the whole run, the
// current drive and directory from the host's working directory.
#include "platform/posix/mounts.h"


#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lang/host_texts.h"
#include "platform/dos_services.h"
#include "platform/posix/cd_drives.h"
#include "platform/posix/code_page.h"
#include "platform/posix/container_volume.h"
#include "platform/posix/directories.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drives.h"
#include "platform/posix/image_drives.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

namespace {

std::vector<std::string> warnings;

// The kinds of image a drive's path may be, asked in turn: each takes a
// path by what the file holds, or leaves it to the next.
struct ImageKind {
  ImageDrive (*Take)(int drive, const std::string& path, std::string& reason);
  void (*Close)();
  const Volume* Kind;
};
const ImageKind kImageKinds[] = {
    {TakeCdDrive, CloseCdDrives, &kCdVolume},
    {TakeImageDrive, CloseImageDrives, &kImageVolume},
};

void CloseDrives() {
  warnings.clear();
  ForgetContainers();
  ForgetAllDirectories();
  for (const ImageKind& kind : kImageKinds) kind.Close();
  for (int d = 0; d < kDriveLetters; ++d) {
    DriveRecord& drive = DriveAt(d);
    if (drive.RootDescriptor >= 0) close(drive.RootDescriptor);
    drive = DriveRecord();
  }
}

// One "L=/path" item of the table.
bool AddDrive(const std::string& item, bool (&given)[kDriveLetters], std::string& error) {
  if (item.size() < 2 || item[1] != '=') {
    error = Formatted(HostTexts.DriveNotLetterPath, item.c_str());
    return false;
  }
  char letter = item[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
  if (letter < 'A' || letter > 'Z') {
    error = Formatted(HostTexts.DriveLetterRange, item.c_str());
    return false;
  }
  int index = letter - 'A';
  std::string path = item.substr(2);
  if (path.empty()) {
    error = Formatted(HostTexts.DriveNoRoot, item.c_str(), letter);
    return false;
  }
  if (path[0] != '/') {
    error = Formatted(HostTexts.DriveRootNotAbsolute, item.c_str(), letter);
    return false;
  }
  if (given[index]) {
    error = Formatted(HostTexts.DriveGivenTwice, letter);
    return false;
  }
  given[index] = true;
  for (const ImageKind& kind : kImageKinds) {
    switch (kind.Take(index, path, error)) {
      case ImageDrive::NotAnImage:
        continue;
      case ImageDrive::Taken:
        DriveAt(index).Exists = true;
        DriveAt(index).Kind = kind.Kind;
        if (!error.empty()) warnings.push_back(Formatted(HostTexts.DriveItem, item.c_str(), letter) + error);
        error.clear();
        return true;
      case ImageDrive::Unreadable:
        // As a root that cannot be read: the drive would otherwise vanish.
        error = Formatted(HostTexts.DriveImageUnreadable, item.c_str(), letter);
        return false;
      case ImageDrive::Rejected:
        error = Formatted(HostTexts.DriveItem, item.c_str(), letter) + error;
        return false;
    }
  }
  char* real = realpath(path.c_str(), nullptr);
  struct stat info;
  if (!real || stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = Formatted(real ? HostTexts.DriveRootNotDirectory : HostTexts.DriveRootMissing, item.c_str(), letter);
    free(real);
    return false;
  }
  DriveRecord& drive = DriveAt(index);
  drive.Root = real;
  free(real);
  drive.RootDescriptor = open(drive.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A root that cannot be read is refused like a missing one, whatever else
  // the table holds: the drive would otherwise vanish, or hold nothing.
  if (drive.RootDescriptor < 0) {
    error = Formatted(HostTexts.DriveRootUnreadable, item.c_str(), letter);
    return false;
  }
  drive.Exists = true;
  drive.Kind = &kHostVolume;
  return true;
}

void TakeWorkingDirectory() {
  int currentDrive = -1;
  bool placed = false;
  char* cwd = getcwd(nullptr, 0);
  if (cwd) {
    std::vector<std::string> names;
    int drive;
    placed = LocateHostPath(cwd, drive, names);
    if (placed) DriveAt(drive).CurrentDirectory = names;
    if (drive >= 0) currentDrive = drive;
    free(cwd);
  }
  // The working directory cannot be placed on a drive (deleted, outside
  // every root, below a directory that cannot be read): no drive has a
  // current directory then, so nothing ever takes a root in its place.
  if (!placed)
    for (int d = 0; d < kDriveLetters; ++d) DriveAt(d).DirectoryKnown = false;
  for (int d = 0; d < kDriveLetters && currentDrive < 0; ++d)
    if (DriveAt(d).Exists) currentDrive = d;
  if (currentDrive < 0) currentDrive = 2;
  SetCurrentDrive(currentDrive);
}

}  // namespace

bool SetUpDrives(const char* table, std::string& error) {
  CloseDrives();
  std::string text = table ? table : "C=/";
  bool given[kDriveLetters] = {};
  bool any = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    if (!AddDrive(item, given, error)) {
      CloseDrives();
      return false;
    }
    any = true;
  }
  if (!any) {
    error = HostTexts.DrivesNone;
    return false;
  }
  TakeWorkingDirectory();
  return true;
}

const std::vector<std::string>& DriveTableWarnings() { return warnings; }
