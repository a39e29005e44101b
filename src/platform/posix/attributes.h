// The attributes of host files (host_attributes.h); the services of
// attributes by path (attributes.cc) hand each call to the volume of the
// path's drive.
#ifndef LUPOR_PLATFORM_POSIX_ATTRIBUTES_H
#define LUPOR_PLATFORM_POSIX_ATTRIBUTES_H

#include "platform/posix/host_attributes.h"

#endif
