// File stamps: host modification times as DOS packs them, in local time.
#ifndef LUPOR_PLATFORM_POSIX_STAMPS_H
#define LUPOR_PLATFORM_POSIX_STAMPS_H

#include <time.h>

#include "platform/dos_services.h"

// The earliest and latest stamps DOS can hold: 1 January 1980 0:00:00 and
// 31 December 2107 23:59:58.
constexpr PackedStamp kEarliestStamp = (0u << 25 | 1u << 21 | 1u << 16);
constexpr PackedStamp kLatestStamp = (127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u);

// A DOS stamp from its six numbers, with no range checks.
PackedStamp PackStampFields(int year, int month, int day, int hour, int minute, int second);

// The stamp of a host time in local time: seconds rounded down to an even
// number, times before 1980 and after 2107 clamped to the ends.
PackedStamp StampOfTime(time_t t);

// The host time of a stamp read as local time. Fields out of range are
// carried over as mktime does (month 13 is January of the next year).
time_t TimeOfStamp(PackedStamp stamp);

#endif
