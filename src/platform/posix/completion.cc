// Entry completion. Find delivers only the name and the directory bit; the
// completion makes the stat and, when attributes are needed, reads the
// extended attribute, so an entry whose name no mask takes costs neither.
// When the caller says the file is read next, a file that the listing
// showed as a plain file (no link) is opened right away, without following
// a link, and the stat of the open descriptor completes it: one lookup for
// both. That descriptor is closed unused at the next find call when the
// open does not come.
#include "platform/posix/completion.h"

#include <unistd.h>

#include "platform/posix/attributes.h"
#include "platform/posix/directories.h"
#include "platform/posix/hostfs/regular.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/stamps.h"

namespace {

CompletedEntry completed{nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, -1};
uint64_t completedEpoch = 0;

// Opens a plain file for the read that follows; false when that cannot
// be done (a file that became a link or something else since the listing,
// or one that cannot be read), and the completion then stats as usual.
bool OpenForReading(const HostDirectory& directory, const HostEntry& host, struct stat& info, int& descriptor) {
  descriptor = hostfs::OpenToRead(directory.Descriptor, host.HostName.c_str(), false);
  return descriptor >= 0 && KeepIfRegular(descriptor, nullptr, info);
}

void Remember(const void* owner, const HostDirectory& directory, const HostEntry& host, uint32_t position,
              dev_t device, ino_t inode, mode_t mode, int64_t size, int descriptor, int8_t contains) {
  completed = CompletedEntry{owner, &directory, &host, position, device, inode, mode, size, descriptor, contains};
  completedEpoch = TablesEpoch();
}

}  // namespace

bool KeepIfRegular(int& descriptor, const struct stat* same, struct stat& info) {
  if (hostfs::IsRegularFile(descriptor, same, info)) return true;
  close(descriptor);
  descriptor = -1;
  return false;
}

void CompleteHostEntry(const void* owner, const HostDirectory& directory, uint32_t index, uint32_t position,
                       uint8_t needs, DirEntry& entry) {
  const HostEntry& host = directory.Entries[index];
  ahead::Facts facts;
  if (ReadAheadFacts(directory, index, needs, facts)) {
    Remember(owner, directory, host, position, facts.Device, facts.Inode, facts.Mode, facts.Size, -1,
             facts.Contains);
    AttributeFacts known{facts.Mode, host.HostName[0] == '.', false, 0};
    if ((needs & kCompleteAttributes) && facts.HasExtended)
      known.HasExtended = ParseDosAttrib(facts.Extended.data(), facts.Extended.size(), known.Extended);
    entry.Attributes = uint8_t((AttributesOf(known) & ~kAttrDirectory) | (host.IsDirectory ? kAttrDirectory : 0));
    entry.Stamp = StampOfTime(facts.ModifiedAt);
    entry.Size = host.IsDirectory ? 0 : facts.Size;
    return;
  }
  struct stat info;
  int descriptor = -1;
  bool opened = (needs & kCompleteForReading) && host.Plain && !host.IsDirectory &&
                OpenForReading(directory, host, info, descriptor);
  if (!opened && fstatat(directory.Descriptor, host.HostName.c_str(), &info, 0) != 0) {
    // Gone since it was listed: what the listing said, and nothing more.
    entry.Attributes = host.IsDirectory ? kAttrDirectory : kAttrArchive;
    entry.Stamp = kEarliestStamp;
    entry.Size = 0;
    return;
  }
  Remember(owner, directory, host, position, info.st_dev, info.st_ino, info.st_mode, int64_t(info.st_size),
           descriptor, -1);
  uint8_t attributes = (needs & kCompleteAttributes) ? ReadAttributes(directory, host, info)
                                                     : AttributesFromMode(host, info);
  // The listing said what it is; a file replaced meanwhile keeps that.
  entry.Attributes = uint8_t((attributes & ~kAttrDirectory) | (host.IsDirectory ? kAttrDirectory : 0));
  entry.Stamp = StampOfTime(info.st_mtime);
  entry.Size = host.IsDirectory ? 0 : int64_t(info.st_size);
}

CompletedEntry* LastCompleted() {
  return completed.Owner && completedEpoch == TablesEpoch() ? &completed : nullptr;
}

void DropCompleted() {
  DropCompletedOpen();
  completed.Owner = nullptr;
}

void DropCompletedOpen() {
  if (completed.Descriptor >= 0) close(completed.Descriptor);
  completed.Descriptor = -1;
}

void ForgetCompletedOf(const void* owner) {
  if (completed.Owner == owner) DropCompleted();
}
