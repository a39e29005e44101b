// Opening, creating, reading, writing and closing files by DOS path.
//
// Only regular files are ever opened: the type is checked before the open
// (by the entry's completion when the open follows it, else by a stat of
// its own) and again on the open descriptor, so a FIFO or device that took
// a file's place meanwhile is never read. The open never waits (O_NONBLOCK,
// which a regular file opened for reading keeps: reads of it do not wait
// anyway, and one that says it would is read again in blocking mode). A
// file without any write bit is read-only and refuses to be opened for
// writing, as on DOS, even for root. CON is the console and NUL discards;
// the other DOS device names cannot be opened. A stamp set on a file is
// stored when it is closed.
//
// A file opened for reading remembers its size at the open: a short read
// that reaches it is the end, and the read after it is answered without
// asking the host again.
#include "platform/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/dos_services.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/directories.h"
#include "platform/posix/find.h"
#include "platform/posix/image_drives.h"
#include "platform/posix/signals.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/stamps.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;  // less the umask
constexpr uint8_t kOpenWrite = 1;
constexpr uint8_t kOpenModeBits = 3;
constexpr uint8_t kSeekFromCurrent = 1;
// Handles below this are the standard ones.
constexpr FileHandle kFirstHandle = 5;

enum class FileKind { Host, Console, Null };

struct OpenFile {
  FileKind Kind;
  int Descriptor;
  bool StampSet;
  PackedStamp Stamp;
  bool NonBlocking;  // opened with O_NONBLOCK and still in that mode
  int64_t Size;      // at the open; -1: not watched
  int64_t Position;  // where the next read starts, while Size is watched
  bool AtEnd;        // a short read reached Size
};

std::map<FileHandle, OpenFile> files;
FileHandle nextHandle = kFirstHandle;

FileHandle Remember(FileKind kind, int descriptor, bool nonBlocking = false, int64_t size = -1) {
  FileHandle handle = nextHandle++;
  files[handle] = OpenFile{kind, descriptor, false, 0, nonBlocking, size, 0, false};
  return handle;
}

OpenFile* FileOf(FileHandle handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

FileHandle OpenDevice(const std::string& device) {
  if (device == "CON") return Remember(FileKind::Console, -1);
  if (device == "NUL") return Remember(FileKind::Null, -1);
  return -1;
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
FileHandle OpenStatedFile(const HostDirectory& directory, const HostEntry& entry, dev_t device, ino_t inode,
                          mode_t before, uint8_t mode, int extra) {
  if (!S_ISREG(before)) return -1;
  int access = AccessFlags(mode);
  if (access != O_RDONLY && (before & kWriteBits) == 0) return -1;
  int descriptor = OpenFreeing([&] {
    return openat(directory.Descriptor, entry.HostName.c_str(), access | extra | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
  if (descriptor < 0) return -1;
  struct stat after;
  if (fstat(descriptor, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != device ||
      after.st_ino != inode) {
    close(descriptor);
    return -1;
  }
  if (access == O_RDONLY) return Remember(FileKind::Host, descriptor, true, int64_t(after.st_size));
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return Remember(FileKind::Host, descriptor);
}

FileHandle OpenHostFile(const HostDirectory& directory, const HostEntry& entry, uint8_t mode, int extra) {
  struct stat before;
  if (fstatat(directory.Descriptor, entry.HostName.c_str(), &before, 0) != 0) return -1;
  return OpenStatedFile(directory, entry, before.st_dev, before.st_ino, before.st_mode, mode, extra);
}

// A file that could not be opened for want of descriptors, even after
// freeing them, is said to be unread (a search would take it for one
// without the text).
FileHandle ReportedShort(FileHandle handle, ByteSpan path) {
  if (handle < 0 && OutOfDescriptors())
    ReportShortOfDescriptors(std::string(reinterpret_cast<const char*>(path.Data), path.Length));
  return handle;
}

void StoreStampAndClose(OpenFile& file) {
  if (file.Kind != FileKind::Host) return;
  if (file.StampSet) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = TimeOfStamp(file.Stamp);
    times[1].tv_nsec = 0;
    futimens(file.Descriptor, times);
    NoteHostChange(file.Descriptor);
  }
  close(file.Descriptor);
}

}  // namespace

void CloseAllFiles() {
  CloseAllImageFiles();
  for (auto& item : files) StoreStampAndClose(item.second);
  files.clear();
}

FileHandle DosOpen(ByteSpan path, uint8_t mode) {
  CheckBreak();
  TickConsole();
  // The entry just completed, as a content search opens it: its stat is
  // only moments old.
  CompletedEntry completed;
  if ((mode & kOpenModeBits) == kOpenRead && FindCompletedEntry(path, completed)) {
    if (completed.Descriptor >= 0) return Remember(FileKind::Host, completed.Descriptor, true, completed.Size);
    if (completed.Entry->IsDirectory) return -1;
    errno = 0;
    return ReportedShort(OpenStatedFile(*completed.Directory, *completed.Entry, completed.Device, completed.Inode,
                                        completed.Mode, mode, 0),
                         path);
  }
  DropCompletedOpen();
  DosLocation location;
  if (!ParseDosPath(path, location) && !ParseImagePath(path, location)) return -1;
  if (location.IsDevice) return OpenDevice(location.Device);
  if (IsImageDrive(location.Drive)) return ImageOpen(location, mode);
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(location, directory, index) || index < 0) return -1;
  const HostEntry& entry = directory->Entries[size_t(index)];
  if (entry.IsDirectory) return -1;
  errno = 0;
  return ReportedShort(OpenHostFile(*directory, entry, mode, 0), path);
}

FileHandle DosCreate(ByteSpan path) {
  CheckBreak();
  DosLocation location;
  if (!ParseDosPath(path, location)) return -1;
  if (location.IsDevice) return OpenDevice(location.Device);
  if (IsImageDrive(location.Drive)) return -1;  // nothing is created on an image
  DirectoryRef directory;
  int32_t index;
  if (!FindDosEntry(location, directory, index) || directory->Descriptor < 0) return -1;
  if (index >= 0) {
    const HostEntry& entry = directory->Entries[size_t(index)];
    if (entry.IsDirectory) return -1;
    FileHandle handle = OpenHostFile(*directory, entry, kOpenReadWrite, O_TRUNC);
    if (handle >= 0) NoteHostChange(FileOf(handle)->Descriptor);
    return handle;
  }
  // A new file: its host name is its DOS name. O_EXCL never follows a
  // link, and fails on a host entry that DOS does not show.
  const std::string& name = location.Names.back();
  std::string hostName = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  int descriptor = OpenFreeing([&] {
    return openat(directory->Descriptor, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                  kNewFileMode);
  });
  if (descriptor < 0) return -1;
  // Tables read ahead would not show the new file.
  StopReadAhead();
  ForgetDirectory(directory);
  return Remember(FileKind::Host, descriptor);
}

int32_t DosRead(FileHandle handle, uint8_t* buffer, uint32_t count) {
  CheckBreak();
  TickConsole();
  if (IsImageHandle(handle)) return ImageRead(handle, buffer, count);
  OpenFile* file = FileOf(handle);
  if (!file) return -1;
  if (file->Kind == FileKind::Null) return 0;
  int descriptor = file->Kind == FileKind::Console ? STDIN_FILENO : file->Descriptor;
  if (file->AtEnd) return 0;
  for (;;) {
    ssize_t n = read(descriptor, buffer, count);
    if (n >= 0) {
      if (file->Size >= 0) {
        file->Position += n;
        file->AtEnd = uint32_t(n) < count && file->Position == file->Size;
      }
      return int32_t(n);
    }
    if (errno == EAGAIN && file->NonBlocking) {
      fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
      file->NonBlocking = false;
      continue;
    }
    if (errno != EINTR) return -1;
    CheckBreak();
  }
}

int32_t DosWrite(FileHandle handle, const uint8_t* buffer, uint32_t count) {
  CheckBreak();
  OpenFile* file = handle == kStandardOutput ? nullptr : FileOf(handle);
  if (handle == kStandardOutput || (file && file->Kind == FileKind::Console)) {
    WriteConsole(ByteSpan{buffer, count});
    return int32_t(count);
  }
  if (!file) return -1;
  if (file->Kind == FileKind::Null) return int32_t(count);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(file->Descriptor, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint32_t(n);
  }
  NoteHostChange(file->Descriptor);
  return done || count == 0 ? int32_t(done) : -1;
}

int64_t DosSeek(FileHandle handle, int64_t offset, uint8_t origin) {
  CheckBreak();
  if (IsImageHandle(handle)) return ImageSeek(handle, offset, origin);
  OpenFile* file = FileOf(handle);
  if (!file) return -1;
  if (file->Kind != FileKind::Host) return 0;
  int whence = origin == kSeekFromEnd ? SEEK_END : origin == kSeekFromCurrent ? SEEK_CUR : SEEK_SET;
  off_t position = lseek(file->Descriptor, off_t(offset), whence);
  if (position < 0) return -1;
  file->Position = int64_t(position);
  file->AtEnd = false;
  return int64_t(position);
}

bool DosTruncate(FileHandle handle) {
  CheckBreak();
  OpenFile* file = FileOf(handle);
  if (!file) return false;
  if (file->Kind != FileKind::Host) return true;
  off_t position = lseek(file->Descriptor, 0, SEEK_CUR);
  bool cut = position >= 0 && ftruncate(file->Descriptor, position) == 0;
  NoteHostChange(file->Descriptor);
  return cut;
}

bool DosSetFileStamp(FileHandle handle, PackedStamp stamp) {
  CheckBreak();
  if (IsImageHandle(handle)) return ImageSetFileStamp(handle, stamp);
  OpenFile* file = FileOf(handle);
  if (!file || file->Kind != FileKind::Host) return false;
  file->StampSet = true;
  file->Stamp = stamp;
  return true;
}

void DosClose(FileHandle handle) {
  if (IsImageHandle(handle)) {
    ImageClose(handle);
    CheckBreak();
    return;
  }
  auto it = files.find(handle);
  if (it == files.end()) return;
  StoreStampAndClose(it->second);
  files.erase(it);
  CheckBreak();
}

bool DosIsDevice(FileHandle handle) {
  if (handle == kStandardOutput) {
    struct stat info;
    return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
  }
  OpenFile* file = FileOf(handle);
  return file && file->Kind != FileKind::Host;
}
