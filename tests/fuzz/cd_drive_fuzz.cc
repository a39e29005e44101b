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

namespace {

constexpr int kDepth = 8;
constexpr uint64_t kSmallestRecord = 34;
uint64_t records, directories;
uint32_t budget;

ByteSpan SpanOf(const std::string& text) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())};
}

void Touch(const std::string& path, const DirEntry& entry) {
  uint8_t attributes;
  if (DosGetAttributes(SpanOf(path), attributes) &&
      DosSetAttributes(SpanOf(path), uint8_t(attributes ^ (kAttrReadOnly | kAttrArchive))))
    __builtin_trap();
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return;
  FileHandle file = DosOpen(SpanOf(path), kOpenRead);
  if (file >= 0) {
    uint8_t block[3000];
    for (int reads = 0; reads < 64; ++reads)
      if (DosRead(file, block, sizeof block) <= 0) break;
    DosSeek(file, entry.Size / 2, kSeekFromStart);
    DosRead(file, block, sizeof block);
    DosSeek(file, -1, kSeekFromEnd);
    DosRead(file, block, sizeof block);
    if (DosSetFileStamp(file, entry.Stamp + 0x00010001)) __builtin_trap();
    DosClose(file);
  }
  if (DosOpen(SpanOf(path), kOpenReadWrite) >= 0) __builtin_trap();
}

void Walk(const std::string& directory, int depth) {
  DirEntry entry = {};
  ++directories;
  if (DosFindFirst(SpanOf(directory + "\\*.*"), kFindAllEntries, entry)) {
    do {
      if (budget == 0) break;
      --budget;
      std::string name(reinterpret_cast<const char*>(entry.Name.Bytes), entry.Name.Length);
      if (name == "." || name == ".." || (entry.Attributes & kAttrVolumeLabel)) continue;
      ++records;
      std::string path = directory + "\\" + name;
      Touch(path, entry);
      if ((entry.Attributes & kAttrDirectory) && depth < kDepth) Walk(path, depth + 1);
    } while (DosFindNext(entry));
  }
  DosFindClose(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int image = memfd_create("disc", 0);
  static std::string table = "D=/proc/self/fd/" + std::to_string(image);
  if (image < 0 || ftruncate(image, 0) != 0) __builtin_trap();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(image, data + done, size - done, off_t(done));
    if (n <= 0) __builtin_trap();
    done += size_t(n);
  }
  std::string error;
  // An input that is a FAT image is the FAT target's.
  if (!SetUpDrives(table.c_str(), error) || VolumeOfDrive(3) != &kCdVolume) return 0;
  records = directories = 0;
  budget = 1u << 16;
  Walk("D:", 0);
  if (budget != 0 && records > size / kSmallestRecord) __builtin_trap();
  return 0;
}
