// SPDX-License-Identifier: MIT
// Trace log: level gates, tags, the three folder forms of the path, the shifted-hour prefix.
#include "kvl_utils/trace_log.h"

#include <gtest/gtest.h>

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
  // The time is 01:30 UTC, shown three hours earlier as 22:30, while the file name keeps the date
  // of the 15th.
  EXPECT_EQ(read_file(join("Log", "20210315_SAT_api.log")), text_mode("[22:30:05.120]ERR error 7\n"));
}

namespace {
const char* kLog = "20210315_SAT_api.log";

struct GateCase {
  char mode;
  int level;
  const char* tag;  // null: not written
};

// A record passes when its level shares a bit with the mode's mask, which the rows show for
// combined levels. At '1', level 3 contains bit 1 and is written, but it equals no single level,
// so its tag is "Unk". At '5', level 48 is 32 + 16 and passes through the 16, although 32 alone is
// held back. At '0' even 63, with its six low bits set, writes nothing.
const GateCase kGates[] = {
    {'1', 1, "ERR"},    {'1', 2, nullptr}, {'1', 4, nullptr}, {'1', 3, "Unk"},    {'1', 0, nullptr}, {'1', 64, nullptr},
    {'2', 1, "ERR"},    {'2', 2, "WRN"},   {'2', 4, nullptr}, {'3', 4, "INF"},    {'3', 8, nullptr}, {'4', 8, "TRC"},
    {'4', 16, nullptr}, {'5', 1, "ERR"},   {'5', 2, "WRN"},   {'5', 4, "INF"},    {'5', 8, "TRC"},   {'5', 16, "JNI"},
    {'5', 32, nullptr}, {'5', 48, "Unk"},  {'0', 1, nullptr}, {'0', 63, nullptr},
};

class TraceGate : public ScratchDir, public ::testing::WithParamInterface<GateCase> {};

TEST_P(TraceGate, LevelPassesItsFlagMask) {
  const GateCase& c = GetParam();
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, 1, 30, 5, 120});
  // An empty folder setting puts the log in the scratch folder itself, so kLog can be opened by
  // its bare name and no "Log" folder is needed.
  enable_logging(c.mode, "");
  TraceFileLog(pApiLogFileName, c.level, "text\n");
  if (c.tag)
    EXPECT_EQ(read_file(kLog), text_mode(std::string("[22:30:05.120]") + c.tag + " text\n"));
  else
    EXPECT_FALSE(file_exists(kLog));  // not even created
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceGate, ::testing::ValuesIn(kGates));

// The tag depends on the exact level value and not on the mode: 32 has the tag "DBG" although mode
// '5' does not write it, and -1, with every bit set, is still "Unk".
TEST(TraceLogTags, EveryLevelAndOthers) {
  const struct {
    int level;
    const char* tag;
  } tags[] = {{1, "ERR"},  {2, "WRN"}, {4, "INF"}, {8, "TRC"}, {16, "JNI"},
              {32, "DBG"}, {3, "Unk"}, {0, "Unk"}, {-1, "Unk"}};
  for (const auto& t : tags) EXPECT_STREQ(KVL_LevelTag(t.level), t.tag) << t.level;
}

struct HourCase {
  int utc;
  const char* shown;
};

// The hours around the wrap matter most: 2 gives 23, 3 gives 00, and 0 wraps back to 21 of the day
// before, though the date in the file name does not follow.
const HourCase kHours[] = {{0, "21"}, {1, "22"}, {2, "23"}, {3, "00"}, {4, "01"}, {12, "09"}, {23, "20"}};

class TraceHour : public ScratchDir, public ::testing::WithParamInterface<HourCase> {};

// The prefix shows the UTC hour minus three; the file keeps the UTC date.
TEST_P(TraceHour, ShiftedHourUnshiftedDate) {
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, GetParam().utc, 0, 0, 0});
  enable_logging('1', "");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "x\n");
  EXPECT_EQ(read_file(kLog), text_mode(std::string("[") + GetParam().shown + ":00:00.000]ERR x\n"));
}

INSTANTIATE_TEST_SUITE_P(Hours, TraceHour, ::testing::ValuesIn(kHours));

// The three forms of the path: a folder relative to the current one, a rooted folder used as it
// is, and the current folder when the setting is unusable.
TEST_F(TraceLogTest, FolderForms) {
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, 1, 30, 5, 120});
  ASSERT_TRUE(plat_mkdir("Log"));
  ASSERT_TRUE(plat_mkdir("abs"));
  write_file("plainfile", "x");
  const std::string sep(1, PLAT_PATH_SEP);
  // dir_ is built from the result of getcwd, so this path is absolute and must come back without
  // the "." prefix that the relative "Log" gets.
  const std::string rooted = join(dir_, "abs");
  // A missing folder, ".", an empty setting and a name that belongs to a plain file all fall back
  // to the bare file name in the current folder.
  const struct {
    std::string folder;
    std::string path;
  } cases[] = {
      {"Log", "." + sep + "Log" + sep + kLog},
      {rooted, rooted + sep + kLog},
      {"missing", kLog},
      {".", kLog},
      {"", kLog},
      {"plainfile", kLog},
  };
  for (const auto& c : cases) {
    enable_logging('1', c.folder.c_str());
    char path[2048];
    ASSERT_TRUE(KVL_TraceFilePath({2021, 3, 15, 1, 30, 5, 120}, "SAT_api.log", path, sizeof path));
    EXPECT_EQ(std::string(path), c.path) << c.folder;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "to %s\n", c.folder.c_str());
    // The four fallback cases append to the same file, so each looks for its own line instead of
    // comparing the whole content.
    EXPECT_NE(read_file(c.path).find("ERR to " + c.folder + text_mode("\n")), std::string::npos) << c.folder;
  }
  // A path that does not fit is refused, not cut.
  enable_logging('1', "Log");
  // The full path "./Log/20210315_SAT_api.log" takes 26 characters and a terminator, far more than
  // these 8 bytes.
  char small[8];
  EXPECT_FALSE(KVL_TraceFilePath({2021, 3, 15, 1, 30, 5, 120}, "SAT_api.log", small, sizeof small));
}

TEST_F(TraceLogTest, TextsOfAnyLengthAreWrittenWhole) {
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, 1, 30, 5, 120});
  enable_logging('1', "");
  // One long text arrives through an argument and the other as the format itself, so neither route
  // may cut it at a fixed buffer size. The second has no line feed, so the expected file ends with
  // its last 'f'.
  const std::string big(100000, 'b');
  const std::string bigFormat(70000, 'f');
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] %s\n", 42, big.c_str());
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, bigFormat.c_str(), 0);  // a format with nothing to fill
  EXPECT_EQ(read_file(kLog), text_mode("[22:30:05.120]ERR [0042] " + big + "\n[22:30:05.120]ERR " + bigFormat));
}

// Each call writes its own time and tag, even in the middle of a line, while a line feed inside a
// text starts a new line without a prefix.
TEST_F(TraceLogTest, RecordWithoutLineFeedIsContinuedByTheNext) {
  ScopedHooks hooks(fake_time_hooks());
  set_fake_time({2021, 3, 15, 3, 0, 0, 0});
  enable_logging('1', "");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "first");
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "second\n\t more\n");
  EXPECT_EQ(read_file(kLog), text_mode("[00:00:00.000]ERR first[00:00:00.000]ERR second\n\t more\n"));
}

// Logging is on at the error level, so the null argument alone is what stops the record. No fixed
// clock is installed here and the date in a file name would be today's, hence the search by
// pattern.
TEST_F(TraceLogTest, NullNameOrFormatWritesNothing) {
  enable_logging('1', "");
  EXPECT_EQ(TraceFileLog(nullptr, LOG_LEVEL_ERR, "x\n"), 0);
  EXPECT_EQ(TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, nullptr), 0);
  EXPECT_TRUE(list_files(join(".", "*.log")).empty());
}

// The count starts from the day of the month taken as it is, not from zero: midnight on the 1st
// already gives one full day, 86400000. The last case is 31 * 86400000 + 86399999 = 2764799999,
// which is above the signed 32-bit range but fits uint32_t.
TEST(TraceLogClock, GetCurrentMilliTime) {
  const struct {
    PlatTime t;
    uint32_t ms;
  } cases[] = {
      {{2021, 3, 1, 0, 0, 0, 0}, 86400000u},
      {{2021, 3, 1, 0, 0, 1, 0}, 86401000u},
      {{2021, 3, 15, 1, 30, 5, 120}, 15u * 86400000u + 3600000u + 30u * 60000u + 5120u},
      {{2021, 3, 31, 23, 59, 59, 999}, 2764799999u},
  };
  ScopedHooks hooks(fake_time_hooks());
  for (const auto& c : cases) {
    set_fake_time(c.t);
    EXPECT_EQ(GetCurrentMilliTime(), c.ms) << c.t.day << " " << c.t.hour;
  }
  // The clock value outlives this test, and the size tests expect 22:30:05.120 without setting a
  // time themselves.
  set_fake_time({2021, 3, 15, 1, 30, 5, 120});
}
}  // namespace

// Code that traces a failure can still read the error code afterwards, because writing the record
// must not replace it.
TEST_F(TraceLogTest, WritingARecordKeepsTheSystemsLastError) {
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('1');
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "first\n");  // the file exists: opening it again may set an error
  plat_set_last_error(PLAT_ERROR_ACCESS_DENIED);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "second\n");
  EXPECT_EQ(plat_last_error(), static_cast<uint32_t>(PLAT_ERROR_ACCESS_DENIED));
}
