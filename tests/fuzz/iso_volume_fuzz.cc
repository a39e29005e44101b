// libFuzzer target of the ISO 9660 reader: every input is a disc image. It
// is opened, its tree is listed (each directory entered once, as a caller
// that walks it does), every file is read through its extents and seeked
// in, paths of the names found are looked up, and the input is read as a
// cue sheet; the read callback traps on any read outside the image.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/iso/iso_volume.h"
#include "input.h"

namespace {

using fuzz::Input;
using fuzz::ReadInput;

// Bounds of the walk itself: the reader keeps each call finite; the
// directories entered are remembered so a damaged tree is walked once.
constexpr int kDepth = 8;
constexpr uint32_t kMostDirectories = 256;
uint32_t budget;
uint32_t entered[kMostDirectories];
uint32_t enteredCount;

bool Enter(uint32_t extent) {
  for (uint32_t i = 0; i < enteredCount; ++i)
    if (entered[i] == extent) return false;
  if (enteredCount == kMostDirectories) return false;
  entered[enteredCount++] = extent;
  return true;
}

void Walk(IsoVolume& volume, const IsoEntry& directory, int depth, uint8_t* path, uint32_t pathLength) {
  static IsoDirectoryCursor cursors[kDepth + 1];
  IsoDirectoryCursor& cursor = cursors[depth];
  IsoOpenDirectory(volume, directory, cursor);
  IsoEntry entry;
  while (budget > 0 && IsoNextEntry(volume, cursor, entry)) {
    --budget;
    uint32_t length = pathLength;
    if (length) path[length++] = '\\';
    memcpy(path + length, entry.Name, entry.NameLength);
    length += entry.NameLength;
    IsoEntry found;
    IsoFindPath(volume, path, length, found);
    if (entry.Attributes & 0x10) {
      if (entry.Name[0] != '.' && depth < kDepth && Enter(entry.Extent)) Walk(volume, entry, depth + 1, path, length);
      continue;
    }
    IsoFileCursor file;
    IsoOpenFile(volume, entry, file);
    uint8_t block[3000];
    for (int reads = 0; reads < 16; ++reads)
      if (IsoReadFile(volume, file, block, sizeof block) <= 0) break;
    IsoSeekFile(volume, file, entry.Size / 2);
    IsoReadFile(volume, file, block, sizeof block);
    IsoSeekFile(volume, file, 1);
    IsoReadFile(volume, file, block, sizeof block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  IsoCue cue;
  if (IsoParseCue(data, uint32_t(size), cue) && (cue.FileOffset > size || cue.FileLength > size - cue.FileOffset))
    __builtin_trap();
  static IsoVolume volume;
  if (IsoOpenVolume(volume, ReadInput, &input, size) != IsoOpenResult::Ok) return 0;
  budget = 4096;
  enteredCount = 0;
  IsoEntry root;
  static uint8_t path[(kDepth + 2) * 13];
  IsoFindPath(volume, path, 0, root);
  Enter(root.Extent);
  Walk(volume, root, 0, path, 0);
  return 0;
}
