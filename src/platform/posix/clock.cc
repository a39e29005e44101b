// The system date and time: the host clock in local time (TZ applies).
// DOS keeps years 1980 to 2099; a host clock outside them is clamped to the
// nearest end, as a DOS clock cannot be set beyond them.
#include <sys/time.h>
#include <time.h>

#include "platform/dos_services.h"
#include "platform/posix/signals.h"

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;

struct Now {
  struct tm Local;
  int Hundredths;
};

Now ReadClock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  Now now;
  localtime_r(&t, &now.Local);
  now.Hundredths = int(tv.tv_usec / 10000);
  int year = now.Local.tm_year + 1900;
  if (year < kFirstYear || year > kLastYear) {
    struct tm edge = {};
    edge.tm_year = (year < kFirstYear ? kFirstYear : kLastYear) - 1900;
    edge.tm_mon = year < kFirstYear ? 0 : 11;
    edge.tm_mday = year < kFirstYear ? 1 : 31;
    edge.tm_hour = year < kFirstYear ? 0 : 23;
    edge.tm_min = year < kFirstYear ? 0 : 59;
    edge.tm_sec = year < kFirstYear ? 0 : 59;
    edge.tm_isdst = -1;
    time_t e = mktime(&edge);
    localtime_r(&e, &now.Local);
    now.Hundredths = 0;
  }
  return now;
}

}  // namespace

DosDate DosGetDate() {
  CheckBreak();
  Now now = ReadClock();
  return DosDate{uint16_t(now.Local.tm_year + 1900), uint8_t(now.Local.tm_mon + 1),
                 uint8_t(now.Local.tm_mday), uint8_t(now.Local.tm_wday)};
}

DosTime DosGetTime() {
  CheckBreak();
  Now now = ReadClock();
  int second = now.Local.tm_sec > 59 ? 59 : now.Local.tm_sec;
  return DosTime{uint8_t(now.Local.tm_hour), uint8_t(now.Local.tm_min), uint8_t(second),
                 uint8_t(now.Hundredths)};
}
