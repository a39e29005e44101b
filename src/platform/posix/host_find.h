// Directory search of the host volume, and the entry it completed last as
// the open of a path finds it.
#ifndef LUPOR_PLATFORM_POSIX_HOST_FIND_H
#define LUPOR_PLATFORM_POSIX_HOST_FIND_H

#include <memory>
#include <string>

#include "platform/posix/completion.h"
#include "platform/posix/volume.h"

// The search of the host directory a pattern names; null when it names
// none (or asks for the volume label alone, which a host drive has not).
std::unique_ptr<VolumeSearch> OpenHostSearch(ByteSpan pattern, uint8_t attributeMask);

// Whether the host file `hostName` of the directory open at `directory`
// is a container that is entered, found as a directory by a search that
// takes directories (with its file's attributes and stamp, and no size).
typedef bool (*FileFoundAsDirectory)(int directory, const std::string& hostName);
// Gives the search that test; until then it finds every file as a file.
// The choice of volumes (path_volume.cc) gives it when containers are
// entered: which files hold one only the volume of containers knows.
void FindFilesAsDirectories(FileFoundAsDirectory test);
// Whether the host file `hostName` of the directory open at `directory` is
// found as a directory (that test, while one is given).
bool FileIsFoundAsDirectory(int directory, const std::string& hostName);

// The entry completed last when `path` is its path (its search's directory
// as the search pattern gave it, from a drive letter on, and its DOS name)
// and that search is still open; null otherwise. The directory and entry
// stay valid while the search is open.
CompletedEntry* FindCompletedEntry(ByteSpan path);

// What a search ahead found in the file at `path`, when it is the entry
// completed last: 1 holds the text, 0 does not; -1 not known.
int8_t KnownContent(ByteSpan path);

#endif
