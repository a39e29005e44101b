// Host directories as DOS directories: each one's entries in listing order
// with their DOS names, cached while in use, and DOS paths resolved through
// them component by component.
#ifndef LUPOR_PLATFORM_POSIX_DIRECTORIES_H
#define LUPOR_PLATFORM_POSIX_DIRECTORIES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/posix/dos_paths.h"
#include "platform/posix/host_directory.h"
#include "platform/text.h"

// The directory at the first `count` names of a location, opened and cached
// on the way; null when a name is missing or is not a directory.
DirectoryRef OpenDosDirectory(int drive, const std::vector<std::string>& names, size_t count);

// The cache key of the directory at the first `count` names of a location
// ("C:", "C:\DOS", ...).
std::string DosDirectoryKey(int drive, const std::vector<std::string>& names, size_t count);

// Opens the subdirectory `name` (a DOS name as a table holds it) of
// `parent`, whose cache key is `parentKey`, with the answer OpenDosDirectory
// gives for that location: `out` (null when the name is missing or no
// directory) and its key. False when the cache no longer holds `parent`
// under its key, and only the whole path resolved again gives the answer.
bool OpenDosSubdirectory(const DirectoryRef& parent, const std::string& parentKey, const std::string& name,
                         DirectoryRef& out, std::string& key);

// The directory that holds the location's last name and that name's index
// there (-1 when it is missing). False when the location is a root or its
// directory cannot be reached.
bool FindDosEntry(const DosLocation& location, DirectoryRef& directory, int32_t& index);

// Forgets the cached table of a directory after something was created in
// it; those who hold it keep their copy.
void ForgetDirectory(const DirectoryRef& directory);

// Forgets every cached table and the drive roots; for a new drive table.
void ForgetAllDirectories();

// Counts the forgetting of tables: what was found through a table before
// it changed is looked up again.
uint64_t TablesEpoch();

// The root directory of a drive; null when it cannot be read.
DirectoryRef OpenRootDirectory(int drive);

// Reads a host directory's entries into `directory` (descriptor, device and
// inode already set): the shown entries in listing order with their DOS
// names. A pseudo file system (proc, sysfs, ...) and a directory that is one
// of its own DOS ancestors give no entries.
void ReadEntries(HostDirectory& directory);

// Whether a call failed for want of descriptors (errno).
bool OutOfDescriptors();
// Closes what the walk can do without: the unused tables of the cache and
// what the read-ahead holds for itself.
void FreeDescriptors();
// Calls `open` (an open of some kind, -1 with errno on failure) and, when
// it failed for want of descriptors, once more after freeing them; errno
// is that of the last call.
template <typename Open>
int OpenFreeing(Open open) {
  int descriptor = open();
  if (descriptor >= 0 || !OutOfDescriptors()) return descriptor;
  FreeDescriptors();
  return open();
}
// Says on standard error, once for each, that the directory or file at a
// DOS path cannot be read for want of descriptors: it is not shown empty
// or without the text unsaid.
void ReportShortOfDescriptors(const std::string& dosPath);

#endif
