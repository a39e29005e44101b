// Open files of every drive, by DOS path: the volume of the path
// (path_volume.h) opens them, and this file keeps the one table of
// handles. CON is the console and NUL discards; the other DOS device names
// cannot be opened.
#include "platform/posix/files.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/dos_services.h"
#include "platform/posix/completion.h"
#include "platform/posix/console.h"
#include "platform/posix/path_volume.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

namespace {

// Handles below this are the standard ones.
constexpr FileHandle kFirstHandle = 5;

// CON: reads standard input, writes the console.
class ConsoleFile : public VolumeFile {
 public:
  // A signal that interrupts the wait gives CheckBreak its turn, and then the read is tried again.
  // End of input comes back as 0, any other error as -1.
  int32_t Read(uint8_t* buffer, uint32_t count) override {
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buffer, count);
      if (n >= 0) return int32_t(n);
      if (errno != EINTR) return -1;
      CheckBreak();
    }
  }
  int32_t Write(const uint8_t* buffer, uint32_t count) override {
    WriteConsole(ByteSpan{buffer, count});
    return int32_t(count);
  }
  int64_t Seek(int64_t, uint8_t) override { return 0; }
  bool Truncate() override { return true; }
  bool SetStamp(PackedStamp) override { return false; }
  bool IsDevice() const override { return true; }
};

// NUL: reads nothing, takes every write.
class NullFile : public VolumeFile {
 public:
  int32_t Read(uint8_t*, uint32_t) override { return 0; }
  int32_t Write(const uint8_t*, uint32_t count) override { return int32_t(count); }
  int64_t Seek(int64_t, uint8_t) override { return 0; }
  bool Truncate() override { return true; }
  bool SetStamp(PackedStamp) override { return false; }
  bool IsDevice() const override { return true; }
};

// The table owns the open files: erasing an entry destroys its VolumeFile.
std::map<FileHandle, std::unique_ptr<VolumeFile>> files;
// Only counts up, so a closed handle is not soon given out again: after 5 is opened and closed,
// the next open gets 6, and a stale 5 finds nothing in the table.
FileHandle nextHandle = kFirstHandle;

// Takes a null file as a failed open: it returns -1 and uses up no handle, so callers pass on the
// result of an open unchecked.
FileHandle Remember(std::unique_ptr<VolumeFile> file) {
  if (!file) return -1;
  FileHandle handle = nextHandle++;
  files[handle] = std::move(file);
  return handle;
}

// The pointer is borrowed from the table and holds until the handle is closed.
VolumeFile* FileOf(FileHandle handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : it->second.get();
}

std::unique_ptr<VolumeFile> OpenDevice(const std::string& device) {
  if (device == "CON") return std::unique_ptr<VolumeFile>(new ConsoleFile);
  if (device == "NUL") return std::unique_ptr<VolumeFile>(new NullFile);
  return nullptr;
}

}  // namespace

// nextHandle is not set back, so handles from before do not match files opened later.
void CloseAllFiles() { files.clear(); }

FileHandle DosOpen(ByteSpan path, uint8_t mode) {
  CheckBreak();
  TickConsole();
  const Volume* volume = VolumeOfPath(path);
  DosLocation location;
  // Set here because without a volume nothing fills in the location, yet the device test below
  // still reads it.
  location.IsDevice = false;
  // Comes before DropCompletedOpen, so that the volume can still take the descriptor a completion
  // left open for this entry.
  std::unique_ptr<VolumeFile> file = volume ? volume->Open(path, mode, location) : nullptr;
  // Any open but that of the entry completed last ends what the completion
  // kept.
  DropCompletedOpen();
  // No file but IsDevice set means that the path named a device. Names other than CON and NUL stay
  // null and end as -1.
  if (!file && location.IsDevice) file = OpenDevice(location.Device);
  return Remember(std::move(file));
}

FileHandle DosCreate(ByteSpan path) {
  CheckBreak();
  DosLocation location;
  if (!ParseDosPath(path, location)) return -1;
  // Creating a device just opens it.
  if (location.IsDevice) return Remember(OpenDevice(location.Device));
  return Remember(VolumeOfEntryAt(location)->Create(location));
}

int32_t DosRead(FileHandle handle, uint8_t* buffer, uint32_t count) {
  CheckBreak();
  TickConsole();
  VolumeFile* file = FileOf(handle);
  return file ? file->Read(buffer, count) : -1;
}

int32_t DosWrite(FileHandle handle, const uint8_t* buffer, uint32_t count) {
  CheckBreak();
  // Standard output has no entry in the table, which starts at kFirstHandle, so it is caught
  // before the lookup.
  if (handle == kStandardOutput) {
    WriteConsole(ByteSpan{buffer, count});
    return int32_t(count);
  }
  VolumeFile* file = FileOf(handle);
  return file ? file->Write(buffer, count) : -1;
}

int64_t DosSeek(FileHandle handle, int64_t offset, uint8_t origin) {
  CheckBreak();
  VolumeFile* file = FileOf(handle);
  return file ? file->Seek(offset, origin) : -1;
}

bool DosTruncate(FileHandle handle) {
  CheckBreak();
  VolumeFile* file = FileOf(handle);
  return file && file->Truncate();
}

bool DosSetFileStamp(FileHandle handle, PackedStamp stamp) {
  CheckBreak();
  VolumeFile* file = FileOf(handle);
  return file && file->SetStamp(stamp);
}

void DosClose(FileHandle handle) {
  auto it = files.find(handle);
  if (it == files.end()) return;
  // The file leaves the table before CheckBreak runs, so a break handled there finds it already
  // closed. An unknown or already closed handle has returned above.
  files.erase(it);
  CheckBreak();
}

bool DosIsDevice(FileHandle handle) {
  if (handle == kStandardOutput) {
    struct stat info;
    // True for a terminal, false when output is redirected to a regular file or a pipe, or when
    // fstat fails.
    return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
  }
  VolumeFile* file = FileOf(handle);
  return file && file->IsDevice();
}
