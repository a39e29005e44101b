// libFuzzer target of the image drives: every input is an image, given to
// the drive table as drive A: and walked through the platform's services
// as a search walks it, with the drive's directory cache, its claims on
// directory clusters and its files: every directory is searched, every
// file read through and patched (attributes and stamp), every entry's
// attributes read back by path.
//
// Each entry that a walk is given comes from a 32-byte slot of its own in
// the image, one that a listing shows (neither an end mark nor a deleted
// or long-name entry), so a walk that is given more entries than the
// image holds such slots has read some directory clusters for more than
// one directory; that traps, as any sanitizer report does.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "platform/fat/fat_volume.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drives.h"
#include "platform/posix/mounts.h"
#include "platform/posix/image_drives.h"
#include "dos_walk.h"

namespace {

constexpr int kDepth = 8;
uint32_t budget;

void Touch(const std::string& path, const DirEntry& entry, int) {
  uint8_t attributes;
  if (DosGetAttributes(fuzz::SpanOf(path), attributes))
    DosSetAttributes(fuzz::SpanOf(path), uint8_t(attributes ^ (kAttrReadOnly | kAttrArchive)));
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return;
  FileHandle file = DosOpen(fuzz::SpanOf(path), kOpenRead);
  if (file >= 0) {
    fuzz::ReadAround(file, entry.Size);
    DosClose(file);
  }
  file = DosOpen(fuzz::SpanOf(path), kOpenReadWrite);
  if (file >= 0) {
    DosSetFileStamp(file, entry.Stamp + 0x00010001);
    DosClose(file);
  }
}

// The 32-byte slots of the image that a listing would show as an entry.
uint64_t ShowableSlots(const uint8_t* data, size_t size) {
  uint64_t slots = 0;
  for (size_t at = 0; at + kFatEntryBytes <= size; at += kFatEntryBytes)
    if (data[at] != 0x00 && data[at] != 0xE5 && (data[at + 11] & 0x3F) != 0x0F) ++slots;
  return slots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int image = memfd_create("image", 0);
  static std::string table = "A=/proc/self/fd/" + std::to_string(image);
  if (image < 0 || ftruncate(image, 0) != 0) __builtin_trap();
  fuzz::WriteInput(image, data, size);
  std::string error;
  // An input that is a CD image is the CD target's.
  if (!SetUpDrives(table.c_str(), error) || VolumeOfDrive(0) != &kImageVolume) return 0;
  constexpr uint32_t kBudget = 1u << 16;
  budget = kBudget;
  fuzz::WalkDrive("A:", 0, kDepth, budget, Touch);
  // Every entry given, the dots included, took one of the budget.
  if (budget != 0 && kBudget - budget > ShowableSlots(data, size)) __builtin_trap();
  return 0;
}
