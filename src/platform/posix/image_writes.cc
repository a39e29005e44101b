/*
 * Changes the attribute byte or the stamp words of a directory entry in place. AttributeChange and
 * StampChange compare a listed entry with the wanted values and yield an EntryChange; Write then
 * opens the image if need be, takes the lock, reads the entry afresh, merges the change and writes
 * back only when something differs. The write descriptor, once open, serves later changes until
 * the destructor closes it.
 */
#include "platform/posix/image_writes.h"

#include <errno.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/hostfs/positioned.h"
#include "platform/posix/hostfs/regular.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr uint32_t kAttributeByte = kFatEntryAttributes;
constexpr uint32_t kTimeWord = kFatEntryTime;
constexpr uint32_t kStampBytes = 4;  // the time word, then the date word

// A holder that lets the lock go within about a second is waited for.
constexpr int kLockTries = 1000;
constexpr long kLockPauseNanoseconds = 1000000;  // 1 ms

uint16_t Word(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

}  // namespace

EntryChange AttributeChange(const FatEntry& listed, uint8_t attributes) {
  // Listed 0x20 and wanted 0x21 give Bits 0x01; only that bit of Attributes counts in Write.
  return EntryChange{uint8_t(listed.Attributes ^ attributes), attributes, false, false, 0, 0};
}

EntryChange StampChange(const FatEntry& listed, PackedStamp stamp) {
  // Stamp 0x58215A00 splits into date 0x5821 and time 0x5A00.
  uint16_t time = uint16_t(stamp), date = uint16_t(stamp >> 16);
  return EntryChange{0, 0, listed.Time != time, listed.Date != date, time, date};
}

ImageWriter::ImageWriter(int readDescriptor, std::function<int()> reopen)
    : read_(readDescriptor), reopen_(std::move(reopen)) {}

ImageWriter::~ImageWriter() {
  if (write_ >= 0) close(write_);
}

bool ImageWriter::OpenForWriting() {
  if (write_ >= 0) return true;
  struct stat info;
  if (fstat(read_, &info) != 0 || (info.st_mode & kWriteBits) == 0) return false;
  int descriptor = reopen_();
  struct stat after;
  if (descriptor < 0) return false;
  if (!hostfs::IsRegularFile(descriptor, &info, after)) {
    // write_ stays -1 here, so the next change tries to open again.
    close(descriptor);
    return false;
  }
  write_ = descriptor;
  return true;
}

// Takes the image's lock. A holder that keeps it longer than the wait
// refuses the change, as a write-protected diskette does, and the changes
// after it do not wait again until the lock has been had once more.
bool ImageWriter::Lock() {
  for (int tries = 0;; ++tries) {
    if (flock(write_, LOCK_EX | LOCK_NB) == 0) {
      lockKept_ = false;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // With lockKept_ set, the first busy answer already refuses; otherwise up to 1000 pauses come
    // first.
    if (lockKept_ || tries == kLockTries) {
      lockKept_ = true;
      return false;
    }
    struct timespec pause = {0, kLockPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

bool ImageWriter::Write(const FatVolume& volume, FatEntry& listed, const EntryChange& change) {
  if (!OpenForWriting() || !Lock()) return false;
  uint8_t raw[kFatEntryBytes];
  bool done = hostfs::ReadAt(write_, raw, kFatEntryBytes, listed.Offset) && FatSameEntry(raw, volume, listed);
  if (done && change.Bits) {
    uint8_t now = raw[kAttributeByte];
    // With Bits 0x01 and Attributes 0x21, a byte that now reads 0x22 becomes 0x23: the 0x02 set
    // since the listing survives.
    uint8_t wanted = uint8_t((now & ~change.Bits) | (change.Attributes & change.Bits));
    uint8_t patched[kFatEntryBytes];
    memcpy(patched, raw, kFatEntryBytes);
    FatPatchEntry(patched, wanted, Word(raw + kTimeWord), Word(raw + kFatEntryDate));
    if (patched[kAttributeByte] != now)
      done = hostfs::WriteAt(write_, patched + kAttributeByte, 1, listed.Offset + kAttributeByte);
  }
  if (done && (change.NewTime || change.NewDate)) {
    uint8_t stamp[kStampBytes];
    // Starting from the words on disk keeps the one not asked for, since all four bytes are
    // written together.
    memcpy(stamp, raw + kTimeWord, kStampBytes);
    if (change.NewTime) stamp[0] = uint8_t(change.Time), stamp[1] = uint8_t(change.Time >> 8);
    if (change.NewDate) stamp[2] = uint8_t(change.Date), stamp[3] = uint8_t(change.Date >> 8);
    if (memcmp(stamp, raw + kTimeWord, kStampBytes) != 0)
      done = hostfs::WriteAt(write_, stamp, kStampBytes, listed.Offset + kTimeWord);
  }
  flock(write_, LOCK_UN);
  if (done) {
    // `listed` is touched only after success, so a refused change still differs from it and can be
    // asked for again.
    listed.Attributes = uint8_t((listed.Attributes & ~change.Bits) | (change.Attributes & change.Bits));
    if (change.NewTime) listed.Time = change.Time;
    if (change.NewDate) listed.Date = change.Date;
  }
  return done;
}
