// libFuzzer target of the container volume: every input is a file BOX.BIN
// of a host directory given as drive C:, walked with containers entered as
// a search walks it through the platform's services: every directory
// searched (the input itself, when it holds a container, and what it
// holds, four deep), every file read through and again from its middle as
// the content search reads it, its room on the drive asked as the totals
// ask, and every entry changed (attributes and stamp) and read back.
//
// What a change may write is checked against the input: nothing at all
// unless the input is a FAT image itself (an archive, a CD image and
// whatever lies inside another container are read only), and inside a FAT
// image only attribute bytes and stamp words of 32-byte entries, the file
// keeping its size. A write elsewhere traps, as any sanitizer report does.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/dos_services.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/partitions.h"
#include "platform/posix/mounts.h"
#include "dos_walk.h"

namespace {

constexpr int kDepth = 8;
uint32_t budget;

void Touch(const std::string& path, const DirEntry& entry, int depth) {
  // The input's own host file keeps its attributes: the next input is
  // written there.
  if (depth == 0) return;
  uint8_t attributes;
  if (DosGetAttributes(fuzz::SpanOf(path), attributes))
    DosSetAttributes(fuzz::SpanOf(path), uint8_t(attributes ^ (kAttrReadOnly | kAttrHidden)));
  if (entry.Attributes & (kAttrDirectory | kAttrVolumeLabel)) return;
  int64_t bytes = 0;
  uint32_t unit = 0;
  if (DosFileRoom(fuzz::SpanOf(path), entry.Size, bytes, unit) && (bytes < 0 || unit == 0)) __builtin_trap();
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

struct Bytes {
  const uint8_t* Data;
  size_t Size;
};

bool ReadInput(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  const Bytes& input = *static_cast<const Bytes*>(context);
  if (offset > input.Size || count > input.Size - offset) return false;
  memcpy(buffer, input.Data + offset, count);
  return true;
}

// Whether the input is entered as a FAT image (an archive's signature
// comes first), the one kind of container that takes changes.
bool TakesChanges(const uint8_t* data, size_t size) {
  Bytes input{data, size};
  ArchiveSource source{ReadInput, &input, size};
  if (RecogniseArchive(source) != ArchiveKind::None) return false;
  std::unique_ptr<FatVolume> volume(new FatVolume);
  std::unique_ptr<PartitionReader> table(new PartitionReader);
  return FatOpenDisk(*volume, *table, ReadInput, &input, size, kFatAnyPartition) == FatOpenResult::Ok;
}

// Whether a byte at `offset` may be written by a change: an entry's
// attribute byte or one of its stamp's four bytes.
bool ChangeableByte(size_t offset) {
  size_t within = offset % kFatEntryBytes;
  return within == kFatEntryAttributes || (within >= kFatEntryTime && within < kFatEntryDate + 2);
}

std::string directory;

void RemoveDirectory() {
  unlink((directory + "/box.bin").c_str());
  rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (directory.empty()) {
    const char* temporary = getenv("TMPDIR");
    std::string name = std::string(temporary && *temporary ? temporary : "/tmp") + "/lupor-container-fuzz.XXXXXX";
    if (!mkdtemp(&name[0])) __builtin_trap();
    directory = name;
    atexit(RemoveDirectory);
    DosEnterContainers();
  }
  std::string path = directory + "/box.bin";
  unlink(path.c_str());
  int box = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (box < 0) __builtin_trap();
  fuzz::WriteInput(box, data, size);
  std::string table = "C=" + directory, error;
  if (!SetUpDrives(table.c_str(), error)) __builtin_trap();
  budget = 1u << 14;
  fuzz::WalkDrive("C:", 0, kDepth, budget, Touch);

  std::vector<uint8_t> after(size + 1);
  ssize_t got = pread(box, after.data(), after.size(), 0);
  close(box);
  if (got != ssize_t(size)) __builtin_trap();
  bool changeable = TakesChanges(data, size);
  for (size_t at = 0; at < size; ++at)
    if (after[at] != data[at] && (!changeable || !ChangeableByte(at))) __builtin_trap();
  return 0;
}
