// The attribute codec and the reading and writing of attributes on the
// host. A change touches the mode and the extended attribute only where
// they must change, and undoes the first when the second is refused, so it
// never half-applies.
#include "platform/posix/host_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/posix/hostfs/extended.h"
#include "platform/posix/read_ahead.h"

namespace {

const char kDosAttrib[] = "user.DOSATTRIB";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kPermissionBits = 07777;
constexpr size_t kMostHexDigits = 8;

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The raw value of user.DOSATTRIB of a name in the working directory.
bool GetRaw(const std::string& name, std::string& value) {
  return hostfs::ReadGrowing(
      [&](void* buffer, size_t size) { return getxattr(name.c_str(), kDosAttrib, buffer, size); }, value);
}

bool getxattratMissing = false;

// The raw value of user.DOSATTRIB of an entry of a directory; false when
// there is none, and `tried` false when getxattrat is not there.
bool GetRawAt(const HostDirectory& directory, const std::string& name, std::string& value, bool& tried) {
  tried = false;
  if (getxattratMissing || directory.Descriptor < 0) return false;
  hostfs::ExtendedRead read = hostfs::ReadExtendedAt(directory.Descriptor, name.c_str(), kDosAttrib, value);
  if (read == hostfs::ExtendedRead::Unsupported) {
    getxattratMissing = true;
    return false;
  }
  tried = true;
  return read == hostfs::ExtendedRead::Value;
}

bool PutRaw(const std::string& name, const std::string& value) {
  return setxattr(name.c_str(), kDosAttrib, value.data(), value.size(), 0) == 0;
}

// Puts back the value an entry had before a change (none: removes it).
void RestoreRaw(const std::string& name, bool had, const std::string& value) {
  if (had)
    PutRaw(name, value);
  else
    removexattr(name.c_str(), kDosAttrib);
}

bool Chmod(const HostDirectory& directory, const std::string& name, mode_t mode) {
  return fchmodat(directory.Descriptor, name.c_str(), mode & kPermissionBits, 0) == 0;
}

// The extended attribute as it was before a change, to put it back.
struct OldValue {
  bool Present;
  std::string Raw;
};

// Writes the extended attribute; a file whose owner may not write it (user
// extended attributes need write permission) gets the owner's write bit for
// the moment of the write.
bool PutExtended(const HostDirectory& directory, const std::string& name, mode_t mode,
                 const std::string& value, const OldValue& old) {
  if (PutRaw(name, value)) return true;
  if ((errno != EACCES && errno != EPERM) || (mode & S_IWUSR)) return false;
  if (!Chmod(directory, name, mode | S_IWUSR)) return false;
  bool written = PutRaw(name, value);
  if (Chmod(directory, name, mode)) return written;
  if (written) RestoreRaw(name, old.Present, old.Raw);
  return false;
}

}  // namespace

bool ParseDosAttrib(const void* value, size_t length, uint8_t& attributes) {
  const uint8_t* s = static_cast<const uint8_t*>(value);
  size_t end = 0;
  while (end < length && s[end] != 0) ++end;
  if (end < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || end - 2 > kMostHexDigits) return false;
  uint32_t number = 0;
  for (size_t i = 2; i < end; ++i) {
    int digit = HexDigit(s[i]);
    if (digit < 0) return false;
    number = number << 4 | uint32_t(digit);
  }
  attributes = uint8_t(number);
  return true;
}

std::string FormatDosAttrib(uint8_t attributes) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", attributes);
  return text;
}

uint8_t AttributesOf(const AttributeFacts& facts) {
  bool isDirectory = S_ISDIR(facts.Mode);
  uint8_t attributes;
  if (facts.HasExtended)
    attributes = facts.Extended & kExtendedAttributeBits;
  else
    attributes = uint8_t((facts.DotName ? kAttrHidden : 0) | (isDirectory ? 0 : kAttrArchive));
  if (isDirectory) attributes |= kAttrDirectory;
  if ((facts.Mode & kWriteBits) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

AttributeChange PlanAttributeChange(const AttributeFacts& facts, uint8_t wanted, mode_t umask) {
  AttributeChange change{};
  uint8_t now = AttributesOf(facts);
  if ((wanted ^ now) & (kAttrVolumeLabel | kAttrDirectory)) {
    change.Refused = true;
    return change;
  }
  mode_t mode = facts.Mode & kPermissionBits;
  if ((wanted ^ now) & kAttrReadOnly) {
    change.ChangeMode = true;
    if (wanted & kAttrReadOnly) {
      change.NewMode = mode & ~kWriteBits;
    } else {
      mode_t write = ((mode & kReadBits) >> 1) & ~umask;
      // Someone must be able to write a file that is not read-only.
      change.NewMode = mode | (write ? write : S_IWUSR);
    }
  }
  // A value that is there is kept whole and true (Samba and Wine read its
  // read-only bit too); a missing one is written only for its own bits.
  if (((wanted ^ now) & kExtendedAttributeBits) || (facts.HasExtended && facts.Extended != wanted)) {
    change.WriteExtended = true;
    change.NewExtended = wanted;
  }
  return change;
}

mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

uint8_t ReadAttributes(const HostDirectory& directory, const HostEntry& entry, const struct stat& info) {
  AttributeFacts facts{info.st_mode, entry.HostName[0] == '.', false, 0};
  std::string raw;
  bool tried;
  bool present = GetRawAt(directory, entry.HostName, raw, tried);
  if (!tried) present = directory.Enter() && GetRaw(entry.HostName, raw);
  if (present) facts.HasExtended = ParseDosAttrib(raw.data(), raw.size(), facts.Extended);
  return AttributesOf(facts);
}

uint8_t AttributesFromMode(const HostEntry& entry, const struct stat& info) {
  return AttributesOf(AttributeFacts{info.st_mode, entry.HostName[0] == '.', false, 0});
}

bool WriteAttributes(const HostDirectory& directory, const HostEntry& entry, uint8_t attributes) {
  struct stat info;
  if (fstatat(directory.Descriptor, entry.HostName.c_str(), &info, 0) != 0) return false;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;
  if (!directory.Enter()) return false;
  const std::string& name = entry.HostName;
  AttributeFacts facts{info.st_mode, name[0] == '.', false, 0};
  OldValue old;
  old.Present = GetRaw(name, old.Raw);
  if (old.Present) facts.HasExtended = ParseDosAttrib(old.Raw.data(), old.Raw.size(), facts.Extended);
  AttributeChange change = PlanAttributeChange(facts, attributes, ProcessUmask());
  if (change.Refused) return false;
  std::string value = FormatDosAttrib(change.NewExtended);
  mode_t mode = info.st_mode & kPermissionBits;
  if (!change.ChangeMode) return !change.WriteExtended || PutExtended(directory, name, mode, value, old);
  if (!change.WriteExtended) return Chmod(directory, name, change.NewMode);
  // Both change. The extended attribute needs a writable file: it is
  // written while the file is writable, before write is taken away or
  // after it is given.
  if (change.NewMode & S_IWUSR && !(mode & S_IWUSR)) {
    if (!Chmod(directory, name, change.NewMode)) return false;
    if (PutExtended(directory, name, change.NewMode, value, old)) return true;
    Chmod(directory, name, mode);
    return false;
  }
  if (!PutExtended(directory, name, mode, value, old)) return false;
  if (Chmod(directory, name, change.NewMode)) return true;
  RestoreRaw(name, old.Present, old.Raw);
  return false;
}
