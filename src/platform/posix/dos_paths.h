// DOS paths taken apart: the drive, the names below its root folded and
// cut to 8.3 as DOS cuts them, and the 11-byte form DOS compares names and
// masks in. Pure text work over the drive table: no volume is asked.
#ifndef LUPOR_PLATFORM_POSIX_DOS_PATHS_H
#define LUPOR_PLATFORM_POSIX_DOS_PATHS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/text.h"

// A DOS path taken apart: its drive and its names below the root, each
// folded to upper case and cut to 8.3 as DOS cuts them, with "." and ".."
// applied and the drive's current directory put in front of a relative path.
struct DosLocation {
  int Drive;
  std::vector<std::string> Names;
  bool IsDevice;  // the last name is CON or NUL (any directory, any extension)
  std::string Device;
};

// Takes a DOS path apart; false when its drive does not exist or a name is
// not a valid 8.3 name (wildcards included).
bool ParseDosPath(ByteSpan path, DosLocation& out);

// Takes a full path ("A:\DIR\A B.TXT") apart by its names exactly as a
// drive lists them, folded but otherwise exact: a volume may store names
// that the rules of a DOS path cannot name (a blank, a wildcard, a dot in
// the base name, a colon, a byte such as FFh), and what its drive lists can
// be searched, read and changed. False for any other path, and for "." and
// "..". Only a volume that lists such names takes paths this way.
bool ParseListedPath(ByteSpan path, DosLocation& out);
// A path on an image or a CD: by the rules of DOS paths, or else by the
// names exactly as the drive lists them.
bool ParseImagePath(ByteSpan path, DosLocation& out);
// A search pattern on an image or a CD taken apart into its directory's
// location (as ParseImagePath takes it) and its mask; false when it names
// no directory (no mask, or a device).
bool ParseImagePattern(ByteSpan pattern, DosLocation& directory, std::string& mask);

// The key of a volume's directory cache: its first `count` names joined by
// backslashes ("" for the root).
std::string NamesKey(const std::vector<std::string>& names, size_t count);
// A stored name folded to upper case, as paths look it up.
std::string FoldedName(const uint8_t* name, uint32_t length);
// Whether a name a volume stores may be shown: a path made of it must name
// it (no backslash or slash, not empty, no device's base name; "." and ".."
// and the label always), and printing it must not act on a terminal (no
// control characters). Makes no string for an ordinary name's test.
bool ShowableStoredName(const uint8_t* name, uint32_t length, bool isLabel);

// Splits a search pattern into its directory and its mask ("C:\*.*":
// "C:\" and "*.*"; "C:\DOS\*.*": "C:\DOS" and "*.*").
void SplitPattern(const std::string& pattern, std::string& directory, std::string& mask);

// Base and extension, blank-padded, as DOS compares names and masks.
constexpr size_t kMaskBytes = 11;
// A name or mask in the form DOS compares: 8 bytes of base, 3 of
// extension, blank-padded and folded to upper case; "*" fills the rest of
// its part with "?".
void PaddedForm(const char* text, size_t length, uint8_t (&out)[kMaskBytes]);

// Whether a search with this padded mask and attribute mask takes an entry
// whose name is stored in the padded form (`stored`, 11 bytes) with these
// attributes, by the DOS rules of a search on a disk: the label only when
// asked for (and alone when only it is asked for), directories, hidden and
// system entries only when the attribute mask names them.
bool SearchTakesStored(const uint8_t (&mask)[kMaskBytes], uint8_t attributeMask, uint8_t attributes,
                       const uint8_t* stored);

#endif
