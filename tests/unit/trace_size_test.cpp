// SPDX-License-Identifier: MIT
// Size control of the trace log: the limit, the numbered backups and the last record.
#include <gtest/gtest.h>

#include <string>

#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "log/trace_size.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
// The hooks are a member, so the fixed clock is in force before SetUp runs. name_ must be spelled
// exactly as the trace builds its path, with the leading ".", because the move record quotes it.
class TraceSizeTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    enable_logging('2');
  }
  ScopedHooks hooks_{fake_time_hooks()};
  const std::string name_ = std::string(".") + PLAT_PATH_SEP + join("Log", "20210315_SAT_api.log");
};

// A file of exactly 800000 bytes stays and one more byte moves it. The result is the size measured
// before the move, so it does not count the move record.
TEST_F(TraceSizeTest, RotatesOnlyAboveTheLimit) {
  write_file(name_, std::string(800000, 't'));
  EXPECT_EQ(TraleFileLogSzCtl(), 800000);
  EXPECT_FALSE(file_exists(name_ + "_bkp_00.log"));

  write_file(name_, std::string(800001, 't'));
  EXPECT_EQ(TraleFileLogSzCtl(), 800001);
  EXPECT_FALSE(file_exists(name_));
  const std::string bkp = read_file(name_ + "_bkp_00.log");
  // The move record is the last one written into the file that moved.
  const std::string record =
      "strTraceFileName[" + name_ + "]MOVE:OLD\n\t strTmpBkpLogFileName[" + name_ + "_bkp_00.log]MOVE:NEW\n";
  // Only the tail is compared, since the filler and the record's own prefix come before it.
  EXPECT_EQ(bkp.substr(bkp.size() - text_mode(record).size()), text_mode(record));
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "fresh\n");
  EXPECT_EQ(read_file(name_), text_mode("[22:30:05.120]WRN fresh\n"));
}

TEST_F(TraceSizeTest, TakesTheFirstFreeBackupNumber) {
  write_file(name_ + "_bkp_00.log", "a");
  write_file(name_ + "_bkp_01.log", "b");
  write_file(name_, std::string(800001, 't'));
  TraleFileLogSzCtl();
  EXPECT_TRUE(file_exists(name_ + "_bkp_02.log"));
  EXPECT_EQ(read_file(name_ + "_bkp_00.log"), "a");
}

// A backup with content is passed over, but an empty one counts as free, so number 00 is picked,
// the move fails and the log stays under its name.
TEST_F(TraceSizeTest, MissingFileOrEmptyBackupLeavesEverything) {
  EXPECT_EQ(TraleFileLogSzCtl(), -1);
  write_file(name_ + "_bkp_00.log", "");  // chosen, but the move refuses an existing name
  write_file(name_, std::string(800001, 't'));
  TraleFileLogSzCtl();
  EXPECT_TRUE(file_exists(name_));
  EXPECT_EQ(read_file(name_ + "_bkp_00.log").size(), 0u);
}
}  // namespace
