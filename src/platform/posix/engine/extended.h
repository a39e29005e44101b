// An entry's extended attribute read relative to its directory's
// descriptor (getxattrat, Linux 6.13 and later), with no change of the
// working directory and however long the entry's whole path is. The walk's
// platform and the read-ahead workers read the DOS attributes this way.
#ifndef LUPOR_PLATFORM_POSIX_ENGINE_EXTENDED_H
#define LUPOR_PLATFORM_POSIX_ENGINE_EXTENDED_H

#include <string>

namespace ahead {

enum class ExtendedRead { Value, None, Unsupported };

// Value: `value` holds the attribute; None: the entry has none (or it
// could not be read); Unsupported: the kernel cannot read it this way.
ExtendedRead ReadExtendedAt(int directory, const char* name, const char* attribute, std::string& value);

}  // namespace ahead

#endif
