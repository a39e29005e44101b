// Files of the host volume: host regular files by DOS path.
#ifndef LUPOR_PLATFORM_POSIX_HOST_FILES_H
#define LUPOR_PLATFORM_POSIX_HOST_FILES_H

#include <memory>

#include "platform/posix/volume.h"

// Opens the regular file at a DOS path for `mode`; null when it cannot be
// opened, and for a device, which sets `location.IsDevice`.
std::unique_ptr<VolumeFile> OpenHostPath(ByteSpan path, uint8_t mode, DosLocation& location);
// Truncates the file at a location, or creates it with its DOS name as its
// host name; null when refused.
std::unique_ptr<VolumeFile> CreateHostFile(const DosLocation& location);

#endif
