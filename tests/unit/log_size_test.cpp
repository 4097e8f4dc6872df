// SPDX-License-Identifier: MIT
// Size control of the protocol log: closing the open log, the 3 x limit threshold and the
// numbered backups.
#include <gtest/gtest.h>

#include <string>

#include "log/log_size.h"
#include "log/protocol_log.h"
#include "state/state.h"
#include "kvl_utils/log_config.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
class LogSizeTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    enable_logging('3');
    ASSERT_TRUE(plat_mkdir("Log"));
    gl_tSat = SatState{};
    std::snprintf(gl_tSat.strSatProtLogFileName, sizeof gl_tSat.strSatProtLogFileName, "%s", name_.c_str());
    gl_bTmpBufComposed = true;  // a line has been composed
  }
  void TearDown() override {
    if (gl_iFd != 0) plat_fd_close(gl_iFd);
    gl_iFd = 0;
    gl_tSat = SatState{};
    ScratchDir::TearDown();
  }
  const std::string name_ = join("Log", "20210315_SAT_ProtocolLog.txt");
};

TEST_F(LogSizeTest, RotatesOnlyAboveThreeTimesTheLimit) {
  write_file(name_, std::string(2400000, 'a'));
  LogSATProtocolSzCtl();
  EXPECT_TRUE(file_exists(name_));
  EXPECT_FALSE(file_exists(name_ + "_bkp_00.txt"));

  write_file(name_, std::string(2400001, 'a'));
  LogSATProtocolSzCtl();
  EXPECT_FALSE(file_exists(name_));
  EXPECT_EQ(read_file(name_ + "_bkp_00.txt").size(), 2400001u);
}

TEST_F(LogSizeTest, NextFreeBackupNumberAndZeroLimit) {
  write_file(name_ + "_bkp_00.txt", "old");
  write_file(name_ + "_bkp_01.txt", "old");
  tLog.iLogFileMaxSize = 0;  // the built-in 800000 applies
  write_file(name_, std::string(2400001, 'b'));
  LogSATProtocolSzCtl();
  EXPECT_EQ(tLog.iLogFileMaxSize, 800000);
  EXPECT_EQ(read_file(name_ + "_bkp_02.txt").size(), 2400001u);
  EXPECT_EQ(read_file(name_ + "_bkp_00.txt"), "old");
}

TEST_F(LogSizeTest, ClosesTheOpenLogOnceALineWasComposed) {
  gl_iFd = plat_fd_open_append(name_.c_str());
  ASSERT_GT(gl_iFd, 0);
  gl_bTmpBufComposed = false;
  LogSATProtocolSzCtl();
  EXPECT_NE(gl_iFd, 0);  // nothing composed yet: left alone
  gl_bTmpBufComposed = true;
  LogSATProtocolSzCtl();
  EXPECT_EQ(gl_iFd, 0);
}
}  // namespace
