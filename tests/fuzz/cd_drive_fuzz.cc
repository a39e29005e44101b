// libFuzzer target of the CD drives: every input is a disc image, given to
// the drive table as drive D: and walked through the platform's services
// as a search walks it, with the drive's directory cache and its claims on
// directory blocks: every directory is searched, every file read through
// and seeked in, and every entry is asked to change its attributes and its
// stamp and to open for writing.
//
// The drive is read only: a change that is taken, or a file that opens for
// writing, traps. Each entry a walk is given but the label and the dots
// comes from a record of its own of at least 34 bytes, read for one
// directory only, so a walk given more entries than the input holds such
// records (with a label, and two dots for each directory) has read some
// directory blocks for more than one directory; that traps too.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "platform/posix/cd_drives.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drives.h"
#include "platform/posix/mounts.h"
#include "dos_walk.h"

namespace {

constexpr int kDepth = 8;
constexpr uint64_t kSmallestRecord = 34;
uint64_t records;
uint32_t budget;

void Touch(const std::string& path, const DirEntry& entry, int) {
  if (entry.Attributes & kAttrVolumeLabel) return;
  ++records;
  uint8_t attributes;
  if (DosGetAttributes(fuzz::SpanOf(path), attributes) &&
      DosSetAttributes(fuzz::SpanOf(path), uint8_t(attributes ^ (kAttrReadOnly | kAttrArchive))))
    __builtin_trap();
  if (entry.Attributes & kAttrDirectory) return;
  FileHandle file = DosOpen(fuzz::SpanOf(path), kOpenRead);
  if (file >= 0) {
    fuzz::ReadAround(file, entry.Size);
    if (DosSetFileStamp(file, entry.Stamp + 0x00010001)) __builtin_trap();
    DosClose(file);
  }
  if (DosOpen(fuzz::SpanOf(path), kOpenReadWrite) >= 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int image = memfd_create("disc", 0);
  static std::string table = "D=/proc/self/fd/" + std::to_string(image);
  if (image < 0 || ftruncate(image, 0) != 0) __builtin_trap();
  fuzz::WriteInput(image, data, size);
  std::string error;
  // An input that is a FAT image is the FAT target's.
  if (!SetUpDrives(table.c_str(), error) || VolumeOfDrive(3) != &kCdVolume) return 0;
  records = 0;
  budget = 1u << 16;
  fuzz::WalkDrive("D:", 0, kDepth, budget, Touch);
  if (budget != 0 && records > size / kSmallestRecord) __builtin_trap();
  return 0;
}
