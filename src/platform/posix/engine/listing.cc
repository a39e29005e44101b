// The listing of one host directory: names and kinds in the host's order,
// read straight from the descriptor. Safe to call from any thread.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include "platform/posix/engine/read_ahead.h"

namespace ahead {
namespace {

constexpr size_t kListingBufferBytes = 64 * 1024;

#if defined(__linux__)
// Kernel file systems that hold no files, by their magic numbers.
bool IsPseudoFileSystem(int descriptor) {
  struct statfs info;
  if (fstatfs(descriptor, &info) != 0) return false;
  static const unsigned long kPseudo[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x1cd1,      // devpts
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0xcafe4a11,  // bpf
      0x6165676c,  // pstore
      0x62656570,  // configfs
      0x65735543,  // fusectl
      0x19800202,  // mqueue
      0x0187,      // autofs
      0x42494e4d,  // binfmt_misc
      0xde5e81e4,  // efivarfs
      0xf97cff8c,  // selinuxfs
      0x6e736673,  // nsfs
  };
  for (unsigned long magic : kPseudo)
    if (static_cast<unsigned long>(info.f_type) == magic) return true;
  return false;
}
#else
bool IsPseudoFileSystem(int) { return false; }
#endif

// Whether an entry is shown, and as a directory. Only links and entries of
// unknown type cost a stat: the others say what they are in the listing.
bool Classify(int descriptor, const char* name, unsigned char type, bool& isDirectory, bool& plain) {
  plain = type == DT_REG || type == DT_DIR;
  switch (type) {
    case DT_REG:
      isDirectory = false;
      return true;
    case DT_DIR:
      isDirectory = true;
      return true;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat info;
      if (fstatat(descriptor, name, &info, 0) != 0) return false;
      isDirectory = S_ISDIR(info.st_mode);
      return isDirectory || S_ISREG(info.st_mode);
    }
    default:
      return false;
  }
}

void Take(int descriptor, const char* name, unsigned char type, std::vector<Entry>& out) {
  if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return;
  bool isDirectory, plain;
  if (Classify(descriptor, name, type, isDirectory, plain)) out.push_back(Entry{name, isDirectory, plain});
}

}  // namespace

void ListDirectory(int descriptor, bool checkPseudo, std::vector<Entry>& out) {
  if (checkPseudo && IsPseudoFileSystem(descriptor)) return;
#if defined(__linux__)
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
    long n = syscall(SYS_getdents64, descriptor, buffer.get(), kListingBufferBytes);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(buffer.get() + at);
      Take(descriptor, entry->Name, entry->Type, out);
      at += entry->Length;
    }
  }
#else
  int copy = dup(descriptor);
  if (copy < 0) return;
  DIR* stream = fdopendir(copy);
  if (!stream) {
    close(copy);
    return;
  }
  while (struct dirent* entry = readdir(stream)) Take(descriptor, entry->d_name, entry->d_type, out);
  closedir(stream);
#endif
}

}  // namespace ahead
