// Packing and unpacking of DOS stamps against the host's local time.
#include "platform/posix/stamps.h"

PackedStamp PackStampFields(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t((year - 1980) << 9 | month << 5 | day);
  uint32_t time = uint32_t(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

PackedStamp StampOfTime(time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local)) return t < 0 ? kEarliestStamp : kLatestStamp;
  int year = local.tm_year + 1900;
  if (year < 1980) return kEarliestStamp;
  if (year > 2107) return kLatestStamp;
  // A leap second shows as 60; DOS counts at most 58.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return PackStampFields(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

time_t TimeOfStamp(PackedStamp stamp) {
  struct tm local = {};
  local.tm_year = int(stamp >> 25) + 80;
  local.tm_mon = int(stamp >> 21 & 0x0F) - 1;
  local.tm_mday = int(stamp >> 16 & 0x1F);
  local.tm_hour = int(stamp >> 11 & 0x1F);
  local.tm_min = int(stamp >> 5 & 0x3F);
  local.tm_sec = int(stamp & 0x1F) * 2;
  local.tm_isdst = -1;
  return mktime(&local);
}
