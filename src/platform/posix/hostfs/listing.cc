// The pieces of a listing that need no template.
#include "platform/posix/hostfs/listing.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace hostfs {

#if defined(__linux__)
bool IsPseudoFileSystem(int descriptor) {
  struct statfs info;
  if (fstatfs(descriptor, &info) != 0) return false;
  // The kernel's file-system magics.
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

}  // namespace hostfs
