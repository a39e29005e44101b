// The 8.3 view of host names: which DOS name each entry of a directory gets.
//
// A host name that converts to code page 437 and, folded to upper case, is
// a valid 8.3 name keeps that text; every other name gets a generated name
// in the ~N style. Names are assigned per directory in listing order, so the
// same directory gives the same names on every run.
#ifndef LUPOR_PLATFORM_POSIX_SHORT_NAMES_H
#define LUPOR_PLATFORM_POSIX_SHORT_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/posix/host_entry.h"

namespace ahead {
class Listing;
}

// Whether a code page 437 byte may stand in a DOS name: no blank, no control
// character, none of " * + , / : ; < = > ? [ \ ] |, no dot (the separator
// is placed by the caller) and no 255 (a blank on screen).
bool IsNameCharacter(uint8_t c);

// Whether a base name (no extension) names a DOS device: CON, PRN, AUX,
// NUL, CLOCK$, COM1 to COM4, LPT1 to LPT3 (COM5 and LPT4 are names like
// any other).
bool IsDeviceName(const std::string& base);
bool IsDeviceName(const char* base, size_t length);

// Whether `name` (code page 437) is a valid 8.3 name: a base of 1 to 8 name
// characters, optionally a dot and an extension of 1 to 3, and not the name
// of a DOS device (CON, NUL, COM1, ...), which DOS would open instead.
bool IsValidShortName(const std::string& name);

// Assigns DOS names (code page 437, upper case, unique) to the host names of
// one directory, given in listing order. Valid 8.3 names claim their own
// text first, in listing order; the others then take the smallest free ~N
// name.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames);
// The same for a directory's entries in place: each entry's DOS name (empty
// before) from its host name.
void AssignShortNames(std::vector<HostEntry>& entries);

// The entries of a listing read ahead, with their DOS names. Touches
// nothing shared: the read-ahead workers call it for the tables they read.
std::vector<HostEntry> NamedEntries(const ahead::Listing& listed);

#endif
