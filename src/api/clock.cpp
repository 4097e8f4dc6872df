// (Placeholder: lands with the serial link.)
#include "api/clock.h"

int clock_gettimeMine(int, ClockReading* tp) {
  tp->tv_sec = 0;
  tp->tv_nsec = 0;
  return 0;
}
int64_t getFILETIMEoffset() { return 0; }
