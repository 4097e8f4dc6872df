// SPDX-License-Identifier: MIT
// POSIX clocks: CLOCK_REALTIME for calendar time, CLOCK_MONOTONIC for the counter.
#include "platform/hooked.h"

#include <ctime>
#include <cerrno>

namespace {
void fill(const struct tm& tm, long nsec, PlatTime* t) {
  t->year = tm.tm_year + 1900;
  t->month = tm.tm_mon + 1;
  t->day = tm.tm_mday;
  t->hour = tm.tm_hour;
  t->minute = tm.tm_min;
  t->second = tm.tm_sec;
  t->millisecond = static_cast<int>(nsec / 1000000);
}
}  // namespace

namespace {
void now(bool local, PlatTime* t) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  if (local)
    localtime_r(&ts.tv_sec, &tm);
  else
    gmtime_r(&ts.tv_sec, &tm);
  fill(tm, ts.tv_nsec, t);
}
}  // namespace

void plat_backend_utc_now(PlatTime* t) { now(false, t); }
void plat_backend_local_now(PlatTime* t) { now(true, t); }

// The monotonic clock in nanoseconds stands for the performance counter.
bool plat_backend_perf_frequency(int64_t* f) {
  *f = 1000000000;
  return true;
}

int64_t plat_backend_perf_counter() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// 100 ns units between 1601-01-01 and 1970-01-01.
static const int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

int64_t plat_backend_system_filetime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FILETIME_UNIX_EPOCH + static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

bool plat_filetime_from_calendar(const PlatTime& t, int64_t* ft) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999 || t.year < 1601)
    return false;
  struct tm tm = {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  time_t secs = timegm(&tm);
  *ft = FILETIME_UNIX_EPOCH + static_cast<int64_t>(secs) * 10000000 + static_cast<int64_t>(t.millisecond) * 10000;
  return true;
}

void plat_backend_sleep(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
