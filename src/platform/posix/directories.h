// Host directories as DOS directories: each one's entries in listing order
// with their DOS names, cached while in use, and DOS paths resolved through
// them component by component.
#ifndef LUPOR_PLATFORM_POSIX_DIRECTORIES_H
#define LUPOR_PLATFORM_POSIX_DIRECTORIES_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text.h"

namespace ahead {
struct Table;
}

// One entry that DOS shows: a regular file or a directory, or a link to
// one. Broken links, FIFOs, sockets and devices never get one.
struct HostEntry {
  std::string HostName;  // the host's bytes
  std::string DosName;   // code page 437, 8.3, upper case
  bool IsDirectory;
  bool Plain;  // the listing said what it is: no link, nothing unknown
};

struct HostDirectory {
  int Descriptor = -1;         // open for reading; -1 when it could not be opened
  bool OwnsDescriptor = true;  // false: Ahead's, closed with it
  // The read-ahead engine's table of this directory, while the engine
  // reads ahead below it.
  std::shared_ptr<ahead::Table> Ahead;
  uint64_t Serial = 0;         // unique over the run, unlike descriptors
  dev_t Device = 0;
  ino_t Inode = 0;
  int Drive = 0;
  std::shared_ptr<HostDirectory> Parent;  // its DOS parent; null at a drive root
  std::vector<HostEntry> Entries;         // listing order
  // The index of the entry a find delivered last: a walk looks up the
  // subdirectory it was just given, so that name is tried first.
  mutable uint32_t LastDelivered = 0;

  HostDirectory() = default;
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;
  ~HostDirectory();

  bool IsRoot() const { return !Parent; }
  // The index of the entry with this DOS name (upper case), or -1.
  int32_t Find(const std::string& dosName) const;

 private:
  // DOS name to index; made at the first lookup that the last delivered
  // entry does not answer.
  mutable std::unordered_map<std::string, uint32_t> byDosName_;
  mutable bool indexed_ = false;

 public:
  // Makes this directory the process's working directory, so that the host
  // calls that take only a path (the extended attributes) reach its entries
  // by their bare names, however long the whole host path is.
  bool Enter() const;
};
typedef std::shared_ptr<HostDirectory> DirectoryRef;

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
bool ShortOfDescriptors();
// Closes what the walk can do without: the unused tables of the cache and
// what the read-ahead holds for itself.
void FreeDescriptors();
// Calls `open` (an open of some kind, -1 with errno on failure) and, when
// it failed for want of descriptors, once more after freeing them; errno
// is that of the last call.
template <typename Open>
int OpenFreeing(Open open) {
  int descriptor = open();
  if (descriptor >= 0 || !ShortOfDescriptors()) return descriptor;
  FreeDescriptors();
  return open();
}
// Says on standard error, once for each, that the directory or file at a
// DOS path cannot be read for want of descriptors: it is not shown empty
// or without the text unsaid.
void ReportShortOfDescriptors(const std::string& dosPath);

#endif
