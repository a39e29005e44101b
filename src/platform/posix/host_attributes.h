// DOS attributes of host files: the mode bits and the extended attribute
// user.DOSATTRIB, the one that Samba, Wine and DOS emulators share.
//
//   read-only  no write bit at all in the mode (set: clear every write bit;
//              clear: add write where read is, less the umask)
//   hidden     the extended attribute, else a name that begins with "."
//   system     the extended attribute
//   volume     never on a host drive; a change to it is refused
//   directory  the file type; a change to it is refused
//   archive    the extended attribute, else set on regular files
//   0x40, 0x80 the extended attribute
#ifndef LUPOR_PLATFORM_POSIX_HOST_ATTRIBUTES_H
#define LUPOR_PLATFORM_POSIX_HOST_ATTRIBUTES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "platform/posix/host_directory.h"

// The bits that only the extended attribute holds.
constexpr uint8_t kExtendedAttributeBits = 0xE6;

// Reads the value of user.DOSATTRIB: its text up to the first NUL or the
// end must be "0x" and 1 to 8 hexadecimal digits (Samba's binary form
// starts with such a text); the low 8 bits are the attributes. False for
// anything else, which counts as no extended attribute.
bool ParseDosAttrib(const void* value, size_t length, uint8_t& attributes);
// The value written: "0x" and two hexadecimal digits, no NUL.
std::string FormatDosAttrib(uint8_t attributes);

// What the host says of one entry.
struct AttributeFacts {
  mode_t Mode;        // st_mode
  bool DotName;       // its host name begins with "."
  bool HasExtended;   // user.DOSATTRIB present and readable
  uint8_t Extended;   // its attributes when present
};

// The DOS attributes the facts give.
uint8_t AttributesOf(const AttributeFacts& facts);

// The host changes that give an entry new attributes.
struct AttributeChange {
  bool Refused;        // the volume or directory bit would change
  bool ChangeMode;
  mode_t NewMode;      // permission bits
  bool WriteExtended;
  uint8_t NewExtended;
};
AttributeChange PlanAttributeChange(const AttributeFacts& facts, uint8_t wanted, mode_t umask);

// The attributes of an entry whose stat (links followed) is `info`.
uint8_t ReadAttributes(const HostDirectory& directory, const HostEntry& entry, const struct stat& info);
// The same without a look at the extended attribute: what the mode and the
// name say, as for an entry that has none.
uint8_t AttributesFromMode(const HostEntry& entry, const struct stat& info);
// Gives an entry new attributes; false when the host refused, and then the
// entry is as it was.
bool WriteAttributes(const HostDirectory& directory, const HostEntry& entry, uint8_t attributes);

// The process's umask, read once.
mode_t ProcessUmask();

#endif
