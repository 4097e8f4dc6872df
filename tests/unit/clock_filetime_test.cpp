// SPDX-License-Identifier: MIT
// The elapsed-time clock without a performance counter: the system time counted from 1970.
#include <gtest/gtest.h>

#include "link/clock.h"
#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
constexpr int64_t FILETIME_1970 = 116444736000000000LL;
int64_t g_filetime = 0;
bool no_counter(int64_t*) { return false; }
int64_t filetime() { return g_filetime; }

class ClockFiletimeTest : public ScratchDir {};

TEST_F(ClockFiletimeTest, CountsFrom1970AndTracesTheDateOnce) {
  PlatHooks h = fake_time_hooks();
  h.perf_frequency = no_counter;
  h.system_filetime = filetime;
  ScopedHooks scoped(h);
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('3');
  EXPECT_EQ(getFILETIMEoffset(), FILETIME_1970);

  g_filetime = FILETIME_1970 + 1600000000LL * 10000000 + 1234567;  // 1600000000 s + 123456.7 us
  ClockReading r;
  clock_gettimeMine(0, &r);
  clock_gettimeMine(0, &r);
  EXPECT_EQ(r.tv_sec, 1600000000);
  EXPECT_EQ(r.tv_nsec, 123456000);
  const std::string t = read_file(join("Log", "20210315_SAT_api.log"));
  const std::string line = "Win: date[01-01-1970 00:00:00]";
  size_t first = t.find(line);
  ASSERT_NE(first, std::string::npos);
  // Once from the direct call above and once from the clock's first call.
  size_t second = t.find(line, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(t.find(line, second + 1), std::string::npos);
}
}  // namespace
