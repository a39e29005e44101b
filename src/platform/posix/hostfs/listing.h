// The listing of one host directory: names and kinds in the host's order,
// read straight from the descriptor. Safe to call from any thread; the
// engine lists its tables with it and the walk its own.
#ifndef LUPOR_PLATFORM_POSIX_HOSTFS_LISTING_H
#define LUPOR_PLATFORM_POSIX_HOSTFS_LISTING_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <memory>

namespace hostfs {

// Whether the directory is on a kernel pseudo file system (proc, sysfs,
// ...), which holds no files.
bool IsPseudoFileSystem(int descriptor);

// Whether an entry is shown, and as a directory. Only links and entries of
// unknown type cost a stat: the others say what they are in the listing.
bool Classify(int descriptor, const char* name, unsigned char type, bool& isDirectory, bool& plain);

constexpr size_t kListingBufferBytes = 64 * 1024;

// Calls `take(name, isDirectory, plain)` for every entry of an open
// directory that a table shows (no "." or "..", no broken link, FIFO,
// socket or device), in the host's order, and before each block of the
// listing `expect(count)` with the number of names in it (an upper bound
// of the entries `take` is about to get). `checkPseudo`: a pseudo file
// system gives no entries. `stop` (when given) set: the listing ends
// after the block in hand, so a stop need not wait for the end of a
// directory of a million entries.
template <typename Take, typename Expect>
void ListDirectory(int descriptor, bool checkPseudo, Take take, Expect expect,
                   const std::atomic<bool>* stop = nullptr) {
  if (checkPseudo && IsPseudoFileSystem(descriptor)) return;
  auto one = [&](const char* name, unsigned char type) {
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return;
    bool isDirectory, plain;
    if (Classify(descriptor, name, type, isDirectory, plain)) take(name, isDirectory, plain);
  };
#if defined(__linux__)
  // getdents64 straight on the descriptor: no second descriptor and no
  // stream, which halves the system calls per directory of a big walk.
  struct LinuxDirent {
    uint64_t Inode;
    int64_t Offset;
    unsigned short Length;
    unsigned char Type;
    char Name[1];
  };
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kListingBufferBytes]);
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) return;
    long n = syscall(SYS_getdents64, descriptor, buffer.get(), kListingBufferBytes);
    if (n <= 0) return;
    size_t count = 0;
    for (long at = 0; at < n; ++count) at += reinterpret_cast<const LinuxDirent*>(buffer.get() + at)->Length;
    expect(count);
    for (long at = 0; at < n;) {
      const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(buffer.get() + at);
      one(entry->Name, entry->Type);
      at += entry->Length;
    }
  }
#else
  (void)expect;
  int copy = dup(descriptor);
  if (copy < 0) return;
  DIR* stream = fdopendir(copy);
  if (!stream) {
    close(copy);
    return;
  }
  while (struct dirent* entry = readdir(stream)) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    one(entry->d_name, entry->d_type);
  }
  closedir(stream);
#endif
}

template <typename Take>
void ListDirectory(int descriptor, bool checkPseudo, Take take) {
  ListDirectory(descriptor, checkPseudo, take, [](size_t) {});
}

}  // namespace hostfs

#endif
