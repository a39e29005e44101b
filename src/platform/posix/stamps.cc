// Packing and unpacking of DOS stamps against the host's local time.
#include "platform/posix/stamps.h"

PackedStamp PackStampFields(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t((year - 1980) << 9 | month << 5 | day);
  uint32_t time = uint32_t(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

namespace {

PackedStamp ConvertTime(time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local)) return t < 0 ? kEarliestStamp : kLatestStamp;
  int year = local.tm_year + 1900;
  if (year < 1980) return kEarliestStamp;
  if (year > 2107) return kLatestStamp;
  // A leap second shows as 60; DOS counts at most 58.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return PackStampFields(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

// Files of one tree share few modification times (an unpacked archive, an
// installation): the last conversions are kept, by the time itself. A new
// time zone (tzset) empties the table.
constexpr size_t kKeptStamps = 256;
struct KeptStamp {
  time_t Time;
  PackedStamp Stamp;
  bool Used;
};
KeptStamp kept[kKeptStamps];
long keptZone = 0;
const char* keptNames[2] = {nullptr, nullptr};

}  // namespace

PackedStamp StampOfTime(time_t t) {
  if (keptZone != timezone || keptNames[0] != tzname[0] || keptNames[1] != tzname[1]) {
    for (KeptStamp& k : kept) k.Used = false;
    keptZone = timezone;
    keptNames[0] = tzname[0];
    keptNames[1] = tzname[1];
  }
  KeptStamp& slot = kept[(uint64_t(t) ^ (uint64_t(t) >> 8)) % kKeptStamps];
  if (!slot.Used || slot.Time != t) {
    slot.Stamp = ConvertTime(t);
    slot.Time = t;
    slot.Used = true;
  }
  return slot.Stamp;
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
