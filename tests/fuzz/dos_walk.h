// What the drive targets share: an input written to the file a drive is
// made of, a walk of the drive through the platform's DOS services as a
// search walks it, and a file read as the content search reads it.
#ifndef LUPOR_TESTS_FUZZ_DOS_WALK_H
#define LUPOR_TESTS_FUZZ_DOS_WALK_H

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"

namespace fuzz {

inline ByteSpan SpanOf(const std::string& text) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())};
}

// Writes the whole input into `descriptor` from its start; a failed write
// traps.
inline void WriteInput(int descriptor, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(descriptor, data + done, size - done, off_t(done));
    if (n <= 0) __builtin_trap();
    done += size_t(n);
  }
}

// Searches `directory` and each directory below it down to `depth` levels,
// handing every entry but the dots to `visit(path, entry, level)` (level 0
// for the entries of `directory` itself) before entering it. The walk
// stops when `budget` entries, the dots included, have been given.
template <typename Visit>
void WalkDrive(const std::string& directory, int level, int depth, uint32_t& budget, Visit& visit) {
  DirEntry entry = {};
  if (DosFindFirst(SpanOf(directory + "\\*.*"), kFindAllEntries, entry)) {
    do {
      if (budget == 0) break;
      --budget;
      std::string name(reinterpret_cast<const char*>(entry.Name.Bytes), entry.Name.Length);
      if (name == "." || name == "..") continue;
      std::string path = directory + "\\" + name;
      visit(path, entry, level);
      if ((entry.Attributes & kAttrDirectory) && level < depth) WalkDrive(path, level + 1, depth, budget, visit);
    } while (DosFindNext(entry));
  }
  DosFindClose(entry);
}

// Reads an open file as the content search and a reader seeking in it do:
// through from its start (64 blocks at the most), then a block from its
// start again, from its middle and from its last byte.
inline void ReadAround(FileHandle file, int64_t size) {
  uint8_t block[4096];
  for (int reads = 0; reads < 64; ++reads)
    if (DosRead(file, block, sizeof block) <= 0) break;
  if (DosSeek(file, 0, kSeekFromStart) == 0) DosRead(file, block, sizeof block);
  DosSeek(file, size / 2, kSeekFromStart);
  DosRead(file, block, sizeof block);
  DosSeek(file, -1, kSeekFromEnd);
  DosRead(file, block, sizeof block);
}

}  // namespace fuzz

#endif
