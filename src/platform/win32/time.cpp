// SPDX-License-Identifier: MIT
// Win32 clocks: GetSystemTime, the performance counter, FILETIME.
#include "platform/hooked.h"

#include <windows.h>

#include <ctime>

namespace {
void fill(const SYSTEMTIME& st, PlatTime* t) {
  t->year = st.wYear;
  t->month = st.wMonth;
  t->day = st.wDay;
  t->hour = st.wHour;
  t->minute = st.wMinute;
  t->second = st.wSecond;
  t->millisecond = st.wMilliseconds;
}
}  // namespace

void plat_backend_utc_now(PlatTime* t) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  fill(st, t);
}

void plat_backend_local_now(PlatTime* t) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  fill(st, t);
}

bool plat_backend_perf_frequency(int64_t* f) {
  LARGE_INTEGER li;
  if (!QueryPerformanceFrequency(&li)) return false;
  *f = li.QuadPart;
  return true;
}

int64_t plat_backend_perf_counter() {
  LARGE_INTEGER li;
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

int64_t plat_backend_system_filetime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool plat_filetime_from_calendar(const PlatTime& t, int64_t* out) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  st.wMilliseconds = static_cast<WORD>(t.millisecond);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *out = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return true;
}

void plat_backend_sleep(uint32_t ms) { Sleep(ms); }
