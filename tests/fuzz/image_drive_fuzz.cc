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

namespace {

constexpr int kDepth = 8;
uint64_t delivered;
uint32_t budget;

ByteSpan SpanOf(const std::string& text) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())};
}

void Touch(const std::string& path, const DirEntry& entry) {
  uint8_t attributes;
  if (DosGetAttributes(SpanOf(path), attributes))
    DosSetAttributes(SpanOf(path), uint8_t(attributes ^ (kAttrReadOnly | kAttrArchive)));
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return;
  FileHandle file = DosOpen(SpanOf(path), kOpenRead);
  if (file >= 0) {
    uint8_t block[3000];
    for (int reads = 0; reads < 64; ++reads)
      if (DosRead(file, block, sizeof block) <= 0) break;
    DosSeek(file, entry.Size / 2, kSeekFromStart);
    DosRead(file, block, sizeof block);
    DosClose(file);
  }
  file = DosOpen(SpanOf(path), kOpenReadWrite);
  if (file >= 0) {
    DosSetFileStamp(file, entry.Stamp + 0x00010001);
    DosClose(file);
  }
}

void Walk(const std::string& directory, int depth) {
  DirEntry entry = {};
  if (DosFindFirst(SpanOf(directory + "\\*.*"), kFindAllEntries, entry)) {
    do {
      if (budget == 0) break;
      --budget;
      ++delivered;
      std::string name(reinterpret_cast<const char*>(entry.Name.Bytes), entry.Name.Length);
      if (name == "." || name == "..") continue;
      std::string path = directory + "\\" + name;
      Touch(path, entry);
      if ((entry.Attributes & kAttrDirectory) && depth < kDepth) Walk(path, depth + 1);
    } while (DosFindNext(entry));
  }
  DosFindClose(entry);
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
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(image, data + done, size - done, off_t(done));
    if (n <= 0) __builtin_trap();
    done += size_t(n);
  }
  std::string error;
  // An input that is a CD image is the CD target's.
  if (!SetUpDrives(table.c_str(), error) || VolumeOfDrive(0) != &kImageVolume) return 0;
  delivered = 0;
  budget = 1u << 16;
  Walk("A:", 0);
  if (budget != 0 && delivered > ShowableSlots(data, size)) __builtin_trap();
  return 0;
}
