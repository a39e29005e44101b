// One entry of a host directory as DOS shows it: the record the name
// tables of the host volume are made of, by the walk and by the workers.
#ifndef LUPOR_PLATFORM_POSIX_HOST_ENTRY_H
#define LUPOR_PLATFORM_POSIX_HOST_ENTRY_H

#include <string>

// One entry that DOS shows: a regular file or a directory, or a link to
// one. Broken links, FIFOs, sockets and devices never get one.
struct HostEntry {
  std::string HostName;  // the host's bytes
  std::string DosName;   // code page 437, 8.3, upper case
  bool IsDirectory;
  bool Plain;  // the listing said what it is: no link, nothing unknown
};

#endif
