// Files of the host volume: opening, creating, reading, writing and
// closing host regular files by DOS path.
//
// Only regular files are ever opened: the type is checked before the open
// (by the entry's completion when the open follows it, else by a stat of
// its own) and again on the open descriptor, so a FIFO or device that took
// a file's place meanwhile is never read. The open never waits (O_NONBLOCK,
// which a regular file opened for reading keeps: reads of it do not wait
// anyway, and one that says it would is read again in blocking mode). A
// file without any write bit is read-only and refuses to be opened for
// writing, as on DOS, even for root. A stamp set on a file is stored when it
// is closed.
//
// A file opened for reading remembers its size at the open: a short read
// that reaches it is the end, and the read after it is answered without
// asking the host again.
#include "platform/posix/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/code_page.h"
#include "platform/posix/completion.h"
#include "platform/posix/directories.h"
#include "platform/posix/host_find.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/signals.h"
#include "platform/posix/stamps.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;  // less the umask
constexpr uint8_t kOpenWrite = 1;
constexpr uint8_t kOpenModeBits = 3;
constexpr uint8_t kSeekFromCurrent = 1;

class HostFile : public VolumeFile {
 public:
  HostFile(int descriptor, bool nonBlocking = false, int64_t size = -1)
      : descriptor_(descriptor), nonBlocking_(nonBlocking), size_(size) {}
  ~HostFile() override;
  int32_t Read(uint8_t* buffer, uint32_t count) override;
  int32_t Write(const uint8_t* buffer, uint32_t count) override;
  int64_t Seek(int64_t offset, uint8_t origin) override;
  bool Truncate() override;
  bool SetStamp(PackedStamp stamp) override;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
  bool stampSet_ = false;
  PackedStamp stamp_ = 0;
  bool nonBlocking_;      // opened with O_NONBLOCK and still in that mode
  int64_t size_;          // at the open; -1: not watched
  int64_t position_ = 0;  // where the next read starts, while size_ is watched
  bool atEnd_ = false;    // a short read reached size_
};

HostFile::~HostFile() {
  if (stampSet_) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = TimeOfStamp(stamp_);
    times[1].tv_nsec = 0;
    futimens(descriptor_, times);
    NoteHostChange(descriptor_);
  }
  close(descriptor_);
}

int32_t HostFile::Read(uint8_t* buffer, uint32_t count) {
  if (atEnd_) return 0;
  for (;;) {
    ssize_t n = read(descriptor_, buffer, count);
    if (n >= 0) {
      if (size_ >= 0) {
        position_ += n;
        atEnd_ = uint32_t(n) < count && position_ == size_;
      }
      return int32_t(n);
    }
    if (errno == EAGAIN && nonBlocking_) {
      fcntl(descriptor_, F_SETFL, fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
      nonBlocking_ = false;
      continue;
    }
    if (errno != EINTR) return -1;
    CheckBreak();
  }
}

int32_t HostFile::Write(const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(descriptor_, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint32_t(n);
  }
  NoteHostChange(descriptor_);
  return done || count == 0 ? int32_t(done) : -1;
}

int64_t HostFile::Seek(int64_t offset, uint8_t origin) {
  int whence = origin == kSeekFromEnd ? SEEK_END : origin == kSeekFromCurrent ? SEEK_CUR : SEEK_SET;
  off_t position = lseek(descriptor_, off_t(offset), whence);
  if (position < 0) return -1;
  position_ = int64_t(position);
  atEnd_ = false;
  return int64_t(position);
}

bool HostFile::Truncate() {
  off_t position = lseek(descriptor_, 0, SEEK_CUR);
  bool cut = position >= 0 && ftruncate(descriptor_, position) == 0;
  NoteHostChange(descriptor_);
  return cut;
}

bool HostFile::SetStamp(PackedStamp stamp) {
  stampSet_ = true;
  stamp_ = stamp;
  return true;
}

int AccessFlags(uint8_t mode) {
  switch (mode & kOpenModeBits) {
    case kOpenRead:
      return O_RDONLY;
    case kOpenWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

// Opens a regular file of a directory whose stat (links followed) said
// `before`; `extra` adds O_TRUNC.
std::unique_ptr<HostFile> OpenStatedFile(const HostDirectory& directory, const HostEntry& entry,
                                         const struct stat& before, uint8_t mode, int extra) {
  if (!S_ISREG(before.st_mode)) return nullptr;
  int access = AccessFlags(mode);
  if (access != O_RDONLY && (before.st_mode & kWriteBits) == 0) return nullptr;
  int descriptor = OpenFreeing([&] {
    return openat(directory.Descriptor, entry.HostName.c_str(), access | extra | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
  struct stat after;
  if (descriptor < 0 || !KeepIfRegular(descriptor, &before, after)) return nullptr;
  if (access == O_RDONLY) return std::unique_ptr<HostFile>(new HostFile(descriptor, true, int64_t(after.st_size)));
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<HostFile>(new HostFile(descriptor));
}

std::unique_ptr<HostFile> OpenHostFile(const HostDirectory& directory, const HostEntry& entry, uint8_t mode,
                                       int extra) {
  struct stat before;
  if (fstatat(directory.Descriptor, entry.HostName.c_str(), &before, 0) != 0) return nullptr;
  return OpenStatedFile(directory, entry, before, mode, extra);
}

// A file that could not be opened for want of descriptors, even after
// freeing them, is said to be unread (a search would take it for one
// without the text).
std::unique_ptr<VolumeFile> ReportedShort(std::unique_ptr<HostFile> file, ByteSpan path) {
  if (!file && OutOfDescriptors())
    ReportShortOfDescriptors(std::string(reinterpret_cast<const char*>(path.Data), path.Length));
  return file;
}

}  // namespace

std::unique_ptr<VolumeFile> OpenHostPath(ByteSpan path, uint8_t mode, DosLocation& location) {
  // The entry just completed, as a content search opens it: its stat is
  // only moments old.
  CompletedEntry* completed = (mode & kOpenModeBits) == kOpenRead ? FindCompletedEntry(path) : nullptr;
  if (completed) {
    if (completed->Descriptor >= 0) {
      int descriptor = completed->Descriptor;
      completed->Descriptor = -1;  // the file's now
      return std::unique_ptr<VolumeFile>(new HostFile(descriptor, true, completed->Size));
    }
    if (completed->Entry->IsDirectory) return nullptr;
    errno = 0;
    struct stat before = {};
    before.st_dev = completed->Device;
    before.st_ino = completed->Inode;
    before.st_mode = completed->Mode;
    return ReportedShort(OpenStatedFile(*completed->Directory, *completed->Entry, before, mode, 0), path);
  }
  DropCompletedOpen();
  if (!ParseDosPath(path, location) || location.IsDevice) return nullptr;
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(location, directory, index) || index < 0) return nullptr;
  const HostEntry& entry = directory->Entries[size_t(index)];
  if (entry.IsDirectory) return nullptr;
  errno = 0;
  return ReportedShort(OpenHostFile(*directory, entry, mode, 0), path);
}

std::unique_ptr<VolumeFile> CreateHostFile(const DosLocation& location) {
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(location, directory, index) || directory->Descriptor < 0) return nullptr;
  if (index >= 0) {
    const HostEntry& entry = directory->Entries[size_t(index)];
    if (entry.IsDirectory) return nullptr;
    std::unique_ptr<HostFile> file = OpenHostFile(*directory, entry, kOpenReadWrite, O_TRUNC);
    if (file) NoteHostChange(file->Descriptor());
    return file;
  }
  // A new file: its host name is its DOS name. O_EXCL never follows a
  // link, and fails on a host entry that DOS does not show.
  const std::string& name = location.Names.back();
  std::string hostName = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  int descriptor = OpenFreeing([&] {
    return openat(directory->Descriptor, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                  kNewFileMode);
  });
  if (descriptor < 0) return nullptr;
  // Tables read ahead would not show the new file.
  StopReadAhead();
  ForgetDirectory(directory);
  return std::unique_ptr<VolumeFile>(new HostFile(descriptor));
}
