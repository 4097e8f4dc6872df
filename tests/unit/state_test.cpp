// SPDX-License-Identifier: MIT
// Start-up and reload of the library state: the first call builds the record from SAT.ini
// (writing the default file), later calls reload it when its modification time changes.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <regex>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "api/startup.h"
#include "state/state.h"
#include "config/config.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::read_file;
using tolvex_test::text_mode;
using tolvex_test::write_file;

namespace {

// Sets SAT.ini's modification time.
void set_mtime(long long t) {
  struct utimbuf times = {static_cast<time_t>(t), static_cast<time_t>(t)};
  ASSERT_EQ(utime("SAT.ini", &times), 0);
}

long long mtime_of_ini() {
  PlatStat st;
  EXPECT_TRUE(plat_stat("SAT.ini", &st));
  return st.mtime;
}

class State : public SpineTest {};

TEST_F(State, FirstCallWritesTheDefaultFileAndMarksTheRecord) {
  EXPECT_EQ(init_global_sat_struct(), 0);
  EXPECT_EQ(read_file("SAT.ini"), text_mode(TolvexIniDefaultText()));
  EXPECT_TRUE(sat_state_initialised());
  EXPECT_EQ(gl_tSat.tSatIniMTime, static_cast<int32_t>(mtime_of_ini()));
  EXPECT_STREQ(gl_tSat.strSerialPortConfig, "115200,8,N,1");
  EXPECT_EQ(init_global_sat_struct(), 1);
}

TEST_F(State, FirstCallLoadsTwiceAndTracesTheBanner) {
  write_file("SAT.ini", ini_with({{"LogMode=", "LogMode=3"}}));
  init_global_sat_struct();
  std::string t = trace();
  EXPECT_EQ(count(t, "item[ConsultarSAT=10]"), 2u) << t;
  EXPECT_EQ(count(t, "Sat Struct Initialized!!"), 1u);
  EXPECT_EQ(count(t, "STEP00a"), 0u);  // only reloads say the record was ready
  // The banner names this very build: its date and time as the compiler writes them, its word size.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(t, m,
                                std::regex(R"(Version\[TOLVEX DLL Ver\. 02\.00 - 23-JUL-2020\]\n\t BuildDate\[(.*)\]\n)"
                                           R"(\t   This Is\[(\d\d) Bits\] Platform\n)")))
      << t;
  EXPECT_EQ(m[1].str(), gl_strBuildStamp);
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(R"([A-Z][a-z]{2} [ 1-3]\d \d{4}-\d\d:\d\d:\d\d)"))) << m[1];
  EXPECT_EQ(m[2].str(), sizeof(void*) == 8 ? "64" : "32");
}

TEST_F(State, ChangedFileIsReloadedThenTheLogSettings) {
  write_file("SAT.ini", ini_with({{"LogMode=", "LogMode=3"}}));
  init_global_sat_struct();
  const long long loaded = mtime_of_ini();

  // An older copy with a new timeout and logging switched off.
  write_file("SAT.ini", ini_with({{"LogMode=", "LogMode=0"}, {"ConsultarSAT ", "ConsultarSAT=45"}}));
  set_mtime(loaded - 100);
  EXPECT_EQ(init_global_sat_struct(), 1);
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 45);
  EXPECT_EQ(gl_tSat.tSatIniMTime, static_cast<int32_t>(loaded - 100));
  // The keys were traced under the old log mode, and the new one is in force afterwards.
  std::string t = trace();
  EXPECT_EQ(count(t, "STEP00a"), 1u);
  EXPECT_EQ(count(t, "item[ConsultarSAT=45]"), 1u);
  EXPECT_EQ(tLog.ucLogMode, 0);

  // Nothing changed: nothing reloaded.
  init_global_sat_struct();
  EXPECT_EQ(count(trace(), "STEP00a"), 1u);
}

TEST_F(State, ChangeWithinTheSameSecondIsNotNoticed) {
  init_global_sat_struct();
  const long long loaded = mtime_of_ini();
  write_file("SAT.ini", ini_with({{"ConsultarSAT ", "ConsultarSAT=45"}}));
  set_mtime(loaded);
  init_global_sat_struct();
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 10);
  set_mtime(loaded + 1);
  init_global_sat_struct();
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 45);
}

TEST_F(State, DeletedFileKeepsTheSettingsInForce) {
  write_file("SAT.ini", ini_with({{"ConsultarSAT ", "ConsultarSAT=45"}, {"Enable=0", "Enable=1"}}));
  init_global_sat_struct();
  ASSERT_EQ(std::remove("SAT.ini"), 0);
  EXPECT_EQ(init_global_sat_struct(), 1);
  EXPECT_FALSE(tolvex_test::file_exists("SAT.ini"));  // not written again
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 45);
  EXPECT_EQ(gl_tSat.bSatEmulatorEnabled, 1);
}

// SAT.ini there but holding nothing to read: kept as it is, every key takes its built-in value,
// and the failed log mode replaces the banner.
void expect_builtin_values() {
  EXPECT_TRUE(sat_state_initialised());
  EXPECT_STREQ(gl_tSat.strSerialPortConfig, "115200,8,n,1");
  EXPECT_EQ(gl_tSat.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(gl_tSat.ReadTotalTimeoutConstant, 0xFFFFFFF5u);
  EXPECT_EQ(gl_tSat.WriteTotalTimeoutConstant, 1u);
  EXPECT_EQ(gl_tSat.bSatEmulatorEnabled, 0);
  EXPECT_EQ(tRetCode98[SAT_CMD_ATIVAR_SAT].iTimeoutSec, 1800);
}

TEST_F(State, EmptyFileIsKeptAndBuiltInValuesApply) {
  write_file("SAT.ini", "");
  EXPECT_EQ(init_global_sat_struct(), 0);
  EXPECT_EQ(read_file("SAT.ini"), "");
  expect_builtin_values();
  std::string t = trace();
  EXPECT_NE(t.find("ER ConfigFile[SAT.ini]"), std::string::npos) << t;
  EXPECT_EQ(t.find("Sat Struct Initialized!!"), std::string::npos);
}

TEST_F(State, UnreadableFileIsKeptAndBuiltInValuesApply) {
  // A folder named SAT.ini exists but cannot be read as a file, whoever runs the test.
  ASSERT_TRUE(plat_mkdir("SAT.ini"));
  EXPECT_EQ(init_global_sat_struct(), 0);
  PlatStat st;
  ASSERT_TRUE(plat_stat("SAT.ini", &st));
  EXPECT_EQ(st.mode & PLAT_S_IFMT, PLAT_S_IFDIR);
  expect_builtin_values();
  EXPECT_NE(trace().find("ER ConfigFile[SAT.ini]"), std::string::npos);
}

#if !defined(_WIN32)
TEST_F(State, FolderWhereSatIniCannotBeCreated) {
  // The current folder removed under the process: nothing can be created in it, even by root.
  ASSERT_TRUE(plat_mkdir("gone"));
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir("../gone"), 0);
  EXPECT_EQ(CreateFile_TolvexIni(), -1);
  EXPECT_LT(UpdateTolvexConfiguration(), 0);
  EXPECT_EQ(init_global_sat_struct(), 0);
  EXPECT_TRUE(sat_state_initialised());
  EXPECT_EQ(gl_tSat.tSatIniMTime, 0);
  EXPECT_EQ(gl_tSat.bSatEmulatorEnabled, 0);
  EXPECT_EQ(gl_tSat.strSerialPortConfig[0], '\0');  // nothing loaded
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 10);
  EXPECT_EQ(init_global_sat_struct(), 1);
}
#endif

}  // namespace
