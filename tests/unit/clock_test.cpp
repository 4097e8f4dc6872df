// SPDX-License-Identifier: MIT
// The elapsed-time clock on the performance counter.
#include <gtest/gtest.h>

#include "link/clock.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
int64_t g_counter = 0;  // ticks of a 10 MHz counter
bool freq(int64_t* f) {
  *f = 10000000;
  return true;
}
int64_t counter() { return g_counter; }

PlatHooks hooks() {
  PlatHooks h = {};
  h.perf_frequency = freq;
  h.perf_counter = counter;
  return h;
}

// Runs first: the clock takes its origin at its first reading.
TEST(ClockTest, FirstReadingIsNearZeroAndDifferencesGiveMilliseconds) {
  ScopedHooks scoped(hooks());
  g_counter = 987654321;
  ClockReading first;
  EXPECT_EQ(clock_gettimeMine(0, &first), 0);
  EXPECT_EQ(first.tv_sec, 0);
  EXPECT_EQ(first.tv_nsec, 0);

  // 5 s 900 ms and 7 s 400 ms after the origin: 1500 ms.
  g_counter = 987654321 + 59000000;
  ClockReading a;
  clock_gettimeMine(0, &a);
  g_counter = 987654321 + 74000000;
  ClockReading b;
  clock_gettimeMine(0, &b);
  EXPECT_EQ(a.tv_sec, 5);
  EXPECT_EQ(a.tv_nsec, 900000000);
  EXPECT_EQ(b.tv_sec, 7);
  EXPECT_EQ(clock_elapsed_ms(a, b), 1500);
}

TEST(ClockTest, NanosecondsStayBelowASecondInWholeMicroseconds) {
  ScopedHooks scoped(hooks());
  for (int64_t step : {1LL, 7LL, 9999999LL, 10000003LL, 123456789LL}) {
    g_counter = 987654321 + step;
    ClockReading r;
    clock_gettimeMine(0, &r);
    EXPECT_LT(r.tv_nsec, 1000000000);
    EXPECT_GE(r.tv_nsec, 0);
    EXPECT_EQ(r.tv_nsec % 1000, 0);
  }
}
}  // namespace
