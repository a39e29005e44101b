// A host directory as the host volume holds it: its open descriptor, its
// place in the DOS tree and its entries with their DOS names. The record
// the directory cache (directories.cc, which defines its functions) hands
// out, and which directory search and the read-ahead adapter look into.
#ifndef LUPOR_PLATFORM_POSIX_HOST_DIRECTORY_H
#define LUPOR_PLATFORM_POSIX_HOST_DIRECTORY_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posix/host_entry.h"

namespace ahead {
struct Table;
class Listing;
}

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

#endif
