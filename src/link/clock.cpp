// SPDX-License-Identifier: MIT
// The serial link's elapsed-time clock: the performance counter (or, without one, the system
// time as a FILETIME) turned into seconds and nanoseconds since the first reading.
#include "link/clock.h"

#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {
bool g_bClockInit = false;
bool g_bPerfCounter = false;
int64_t g_llOrigin = 0;
double g_dTicksPerMicro = 10.0;  // FILETIME counts 100 ns units
}  // namespace

int64_t getFILETIMEoffset() {
  PlatTime t = {1970, 1, 1, 0, 0, 0, 0};
  int64_t ft = 0;
  plat_filetime_from_calendar(t, &ft);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: date[%02d-%02d-%04d %02d:%02d:%02d]\n", TRACE_AT,
               t.day, t.month, t.year, t.hour, t.minute, t.second);
  return ft;
}

int clock_gettimeMine(int, ClockReading* tp) {
  if (!g_bClockInit) {
    g_bClockInit = true;
    int64_t freq = 0;
    g_bPerfCounter = plat_perf_frequency(&freq) && freq > 0;
    if (g_bPerfCounter) {
      g_llOrigin = plat_perf_counter();
      g_dTicksPerMicro = static_cast<double>(freq) / 1000000.0;
    } else {
      g_llOrigin = getFILETIMEoffset();
      g_dTicksPerMicro = 10.0;
    }
  }
  int64_t now = g_bPerfCounter ? plat_perf_counter() : plat_system_filetime();
  int64_t micros = static_cast<int64_t>(static_cast<double>(now - g_llOrigin) / g_dTicksPerMicro);
  if (tp) {
    tp->tv_sec = static_cast<int32_t>(micros / 1000000);
    tp->tv_nsec = static_cast<int32_t>((micros % 1000000) * 1000);
  }
  return 0;
}
