// Trace log: level gates, tags, the three folder forms of the path, the shifted-hour prefix.
#include <gtest/gtest.h>

#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

class TraceLogTest : public ScratchDir {};

TEST_F(TraceLogTest, ErrorModeWritesOnlyLevelOneTaggedErr) {
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, 1, 30, 5, 120});
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('1');
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "warning\n");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "info\n");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "error %d\n", 7);
  EXPECT_EQ(read_file(join("Log", "20210315_SAT_api.log")), text_mode("[22:30:05.120]ERR error 7\n"));
}
