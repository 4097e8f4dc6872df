// SPDX-License-Identifier: MIT
// Log settings from section "LOG": the LogMode table, the defaults of missing or unusable keys,
// and that every call starts from nothing.
#include "kvl_utils/log_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
const char* kIni = "SAT.ini";

struct Flags {
  int err, wrn, inf, trc, dbg;
  bool operator==(const Flags& o) const {
    return err == o.err && wrn == o.wrn && inf == o.inf && trc == o.trc && dbg == o.dbg;
  }
};
std::ostream& operator<<(std::ostream& os, const Flags& f) { return os << f.err << f.wrn << f.inf << f.trc << f.dbg; }
Flags flags() {
  return {bErrorLogsEnabled, bWarningLogsEnabled, bInfoLogsEnabled, bTraceLogsEnabled, bDebugLogsEnabled};
}

struct ModeCase {
  const char* value;  // the text after "LogMode="
  int rc;
  Flags set;
};

const ModeCase kModes[] = {
    {"0", 0, {0, 0, 0, 0, 0}},  {"1", 1, {1, 0, 0, 0, 0}},  {"2", 3, {0, 1, 0, 0, 0}}, {"3", 7, {0, 0, 1, 0, 0}},
    {"4", 15, {0, 0, 0, 1, 0}}, {"5", 31, {0, 0, 0, 0, 1}}, {"9", 1, {1, 0, 0, 0, 0}}, {"", 1, {1, 0, 0, 0, 0}},
    {"12", 1, {1, 0, 0, 0, 0}}, {"31", 7, {0, 0, 1, 0, 0}}, {"x", 1, {1, 0, 0, 0, 0}},
};

class LogModeTable : public ScratchDir, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(LogModeTable, FirstCharacterChoosesTheMode) {
  const ModeCase& c = GetParam();
  enable_logging('5');  // a leftover from an earlier load must not survive
  write_file(kIni, text_mode(std::string("[LOG]\nLogFilePath=Log\nLogMode=") + c.value + "\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), c.rc);
  EXPECT_EQ(tLog.ucLogMode, c.rc);
  EXPECT_EQ(flags(), c.set);
}

INSTANTIATE_TEST_SUITE_P(Values, LogModeTable, ::testing::ValuesIn(kModes));

struct SizeCase {
  const char* value;
  int size;
};

const SizeCase kSizes[] = {
    {"1300000", 1300000}, {"1", 1},     {"0", 800000}, {"-5", 800000},           {"abc", 800000},
    {"12ab", 12},         {"\t42", 42}, {"+7", 7},     {"99999999999", INT_MAX},
};

class LogSizeTable : public ScratchDir, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LogSizeTable, ReadLikeAtoiBelowOneIsDefault) {
  write_file(kIni, text_mode(std::string("[LOG]\nLogFileMaxSize=") + GetParam().value + "\nLogMode=1\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 1);
  EXPECT_EQ(tLog.iLogFileMaxSize, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Values, LogSizeTable, ::testing::ValuesIn(kSizes));

class LogConfigTest : public ScratchDir {};

TEST_F(LogConfigTest, KeysTakenFromTheSection) {
  write_file(kIni, text_mode("[LOG]\nLogFilePath=Traces\nLogFileName=mine.log\nLogFileMaxSize=5000\nLogMode=3\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 7);
  EXPECT_STREQ(tLog.strLogFilePath, "Traces");
  EXPECT_STREQ(tLog.strLogFileName, "mine.log");
  EXPECT_EQ(tLog.iLogFileMaxSize, 5000);
  EXPECT_STREQ(pKvlUtilsLogFile, "SAT_api.log");
}

TEST_F(LogConfigTest, ShortFileNameAndEmptyPath) {
  write_file(kIni, text_mode("[LOG]\nLogFilePath=\nLogFileName=abc\nLogMode=1\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 1);
  EXPECT_STREQ(tLog.strLogFilePath, "");  // an empty folder is taken as it is
  EXPECT_STREQ(tLog.strLogFileName, "SAT_api.log");
}

TEST_F(LogConfigTest, MissingSectionFileOrNameGiveDefaults) {
  write_file(kIni, text_mode("[OTHER]\nLogMode=5\n"));
  for (const char* ini : {kIni, "missing.ini", static_cast<const char*>(nullptr)}) {
    enable_logging('5', "Elsewhere");
    EXPECT_LT(KVL_SetIniFileLogMode("SAT_api.log", ini), 0) << (ini ? ini : "null");
    EXPECT_EQ(tLog.ucLogMode, 1);
    EXPECT_EQ(flags(), (Flags{1, 0, 0, 0, 0}));
    EXPECT_STREQ(tLog.strLogFilePath, "Log");
    EXPECT_STREQ(tLog.strLogFileName, "SAT_api.log");
    EXPECT_EQ(tLog.iLogFileMaxSize, 800000);
  }
}

TEST_F(LogConfigTest, NullLogFileNameKeepsTheCurrentOne) {
  write_file(kIni, text_mode("[LOG]\nLogMode=1\n"));
  pKvlUtilsLogFile = "kvl_utils.log";
  EXPECT_EQ(KVL_SetIniFileLogMode(nullptr, kIni), 1);
  EXPECT_STREQ(pKvlUtilsLogFile, "kvl_utils.log");
  EXPECT_STREQ(tLog.strLogFileName, "kvl_utils.log");
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 1);
  EXPECT_STREQ(pKvlUtilsLogFile, "SAT_api.log");
}

// A reload after the file changed: a lowered mode takes effect, and the trace log follows it.
TEST_F(LogConfigTest, ReloadLowersTheModeAndTheTraceLogFollows) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  write_file(kIni, text_mode("[LOG]\nLogFilePath=Log\nLogMode=5\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 31);
  write_file(kIni, text_mode("[LOG]\nLogFilePath=Log\nLogMode=2\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 3);
  EXPECT_EQ(flags(), (Flags{0, 1, 0, 0, 0}));
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "info\n");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "warning\n");
  write_file(kIni, text_mode("[LOG]\nLogFilePath=Log\nLogMode=0\n"));
  EXPECT_EQ(KVL_SetIniFileLogMode("SAT_api.log", kIni), 0);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "error\n");
  EXPECT_EQ(read_file(join("Log", "20210315_SAT_api.log")), text_mode("[22:30:05.120]WRN warning\n"));
}

}  // namespace
