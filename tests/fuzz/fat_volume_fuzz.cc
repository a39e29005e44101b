// libFuzzer target of the FAT image reader: every input is an image. Its
// partition table is read to the end (MBR, logical drives, GPT), it is
// opened (as a bare volume or a partitioned disk, and as each partition
// number up to the last the table gave), its tree is listed and every file
// read through its chain, and entries are patched; the read callback traps
// on any read outside the image.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/fat/fat_volume.h"
#include "platform/fat/partitions.h"
#include "input.h"

namespace {

using fuzz::Input;
using fuzz::ReadInput;

// Bounds of the walk itself: the reader keeps each call finite, the host
// keeps a damaged tree from being walked twice.
constexpr int kDepth = 6;
uint32_t budget;

void Walk(FatVolume& volume, uint32_t cluster, int depth) {
  static FatDirectoryCursor cursors[kDepth + 1];
  FatDirectoryCursor& cursor = cursors[depth];
  FatOpenDirectory(volume, cluster, cursor);
  FatEntry entry;
  while (budget > 0 && FatNextEntry(volume, cursor, entry)) {
    --budget;
    uint8_t raw[kFatEntryBytes] = {};
    FatPatchEntry(raw, entry.Attributes ^ 0x27, entry.Time, entry.Date);
    FatSameEntry(raw, volume, entry);
    if (entry.Attributes & 0x10) {
      bool dot = entry.Name[0] == '.';
      if (!dot && depth < kDepth && !FatIsRootCluster(volume, entry.FirstCluster))
        Walk(volume, entry.FirstCluster, depth + 1);
      continue;
    }
    FatFileCursor file;
    FatOpenFile(volume, entry, file);
    uint8_t block[3000];
    for (int reads = 0; reads < 64; ++reads)
      if (FatReadFile(volume, file, block, sizeof block) <= 0) break;
    FatSeekFile(volume, file, entry.Size / 2);
    FatReadFile(volume, file, block, sizeof block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  static FatVolume volume;
  static PartitionReader table;
  uint32_t last = kFatPrimaryPartitions + 1;
  if (OpenPartitions(table, ReadInput, &input, size)) {
    DiskPartition partition;
    uint32_t previous = 0;
    while (NextPartition(table, partition)) {
      // The numbers rise, and a partition lies where the table said.
      if (partition.Number <= previous || partition.Number > kMostPartitionNumber || partition.Bytes == 0)
        __builtin_trap();
      previous = partition.Number;
    }
    if (previous >= last) last = previous + 1;
  }
  for (uint32_t partition = 0; partition <= last; ++partition) {
    if (FatOpenDisk(volume, table, ReadInput, &input, size, partition) != FatOpenResult::Ok) continue;
    budget = 4096;
    Walk(volume, 0, 0);
    FatChainLength(volume, 2, 1u << 20);
  }
  return 0;
}
