// SPDX-License-Identifier: MIT
// The serial link's elapsed-time clock.
#pragma once

#include <cstdint>

struct ClockReading {
  int32_t tv_sec;
  int32_t tv_nsec;
};

// Fills `tp` with the time elapsed since the clock's origin; returns 0.
int clock_gettimeMine(int clockId, ClockReading* tp);
// FILETIME of 1970-01-01 00:00:00.000.
int64_t getFILETIMEoffset();

// Milliseconds from `start` to `later`, as the link's callers compute them.
inline int32_t clock_elapsed_ms(const ClockReading& start, const ClockReading& later) {
  return (later.tv_sec - start.tv_sec) * 1000 + (later.tv_nsec - start.tv_nsec) / 1000000;
}
