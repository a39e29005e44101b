// The completion of host entries: the one place that turns an entry of a
// name table into what DOS shows of it (attributes, stamp, size), from the
// read-ahead engine's facts or from a stat of its own, and that remembers
// the entry completed last, so the open of the same entry that a content
// search makes next needs no second lookup. And the one check that a
// descriptor opened by name is a regular file (and the one stated before),
// for every open of the host volume.
#ifndef LUPOR_PLATFORM_POSIX_COMPLETION_H
#define LUPOR_PLATFORM_POSIX_COMPLETION_H

#include <stdint.h>
#include <sys/stat.h>

#include "platform/dos_services.h"
#include "platform/posix/host_directory.h"

// Keeps `descriptor` (just opened) when its stat says a regular file and,
// when `same` is given, the same device and inode as `same`; else closes
// it, sets it to -1 and returns false. `info` gets its stat. The check is
// hostfs::IsRegularFile, which the read-ahead workers make too.
bool KeepIfRegular(int& descriptor, const struct stat* same, struct stat& info);

// What the completion of an entry remembers, valid while the search that
// completed it (`Owner`) is open and no name table was forgotten since.
struct CompletedEntry {
  const void* Owner;  // the search; null: nothing completed
  const HostDirectory* Directory;
  const HostEntry* Entry;
  uint32_t Position;
  // What the completion's stat said (links followed).
  dev_t Device;
  ino_t Inode;
  mode_t Mode;
  int64_t Size;
  // Open for reading (O_NONBLOCK) when the completion opened it; -1
  // otherwise.
  int Descriptor;
  int8_t Contains;  // what a search ahead found in it; -1: none made
};

// Completes the entry at `index` of `directory`, delivered at `position`
// by the search `owner`, with what `needs` asks (kComplete... bits); with
// kCompleteForReading a plain file is opened at once, and the stat of the
// descriptor completes it.
void CompleteHostEntry(const void* owner, const HostDirectory& directory, uint32_t index, uint32_t position,
                       uint8_t needs, DirEntry& entry);
// The entry completed last, or null; the caller may take its descriptor
// (setting it to -1).
CompletedEntry* LastCompleted();
// Forgets the entry completed last, closing a descriptor nobody took.
void DropCompleted();
// Closes a descriptor the completion opened that nobody took.
void DropCompletedOpen();
// The search `owner` ends: what it completed is forgotten.
void ForgetCompletedOf(const void* owner);

#endif
