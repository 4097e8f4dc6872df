// SPDX-License-Identifier: MIT
// Loading SAT.ini: every key's three cases (value, empty, unreadable), built-in values,
// conversions, bounded copies and the trace lines.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "discovery/port_discovery.h"
#include "kvl_utils/file_helpers.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::write_file;

namespace {

class Config : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    tolvex_test::enable_logging('5');
  }
  // Loads `ini` and returns the trace it wrote.
  std::string load(const std::string& ini) {
    write_file("SAT.ini", ini);
    EXPECT_EQ(UpdateTolvexConfiguration(), 30);
    return trace();
  }
};

TEST_F(Config, DefaultFile) {
  std::string t = load(TolvexIniDefaultText());
  EXPECT_STREQ(gl_tSat.strSerialPortConfig, "115200,8,N,1");
  EXPECT_EQ(gl_tSat.ReadIntervalTimeout, 10u);
  EXPECT_EQ(gl_tSat.ReadTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(gl_tSat.ReadTotalTimeoutConstant, 1u);
  EXPECT_EQ(gl_tSat.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(gl_tSat.WriteTotalTimeoutConstant, 1000u);
  EXPECT_STREQ(gl_tSat.strPathWindows, "C:\\ProgramData\\Vorbanexo\\Cupons\\New");
  EXPECT_STREQ(gl_tSat.strPathLinux, "/etc/Vorbanexo/Cupons/New");
  EXPECT_EQ(gl_tSat.bVorbanexoEnabled, 0);
  EXPECT_EQ(gl_tSat.bSatEmulatorEnabled, 0);
  EXPECT_EQ(gl_tSat.strFixedSerialPort[0], '\0');
  for (int row = 0; row < SAT_CMD_COUNT; ++row)
    EXPECT_EQ(tRetCode98[row].iTimeoutSec, tSatCmdDefaultTimeout[row]) << row;

  EXPECT_NE(t.find("INF [0"), std::string::npos);
  EXPECT_NE(t.find("rc[0000]OK:PASS  STEP04c  TolvexIniFileName[SAT.ini]  strSessionName[SERIAL_PORT_CONFIG]  "
                   "item[FixarPorta=]NORMAL_NAO_EXISTIR!!!\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("WRN [0"), std::string::npos);
  EXPECT_NE(t.find("rc[0000]WR:WARN  STEP02b  TolvexIniFileName[SAT.ini]  strSessionName[LOG]  item[LogFileName=]\n"),
            std::string::npos);
  EXPECT_NE(t.find("rc[0030]OK:PASS  STEP13a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_TIMEOUT]  "
                   "item[EnviarDadosVenda=30]\n"),
            std::string::npos);
  EXPECT_NE(t.find("STEP30a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_EMULATOR]  item[Enable=0]SAT_EMU=OFF\n"),
            std::string::npos);
  EXPECT_NE(t.find("Version[TOLVEX DLL Ver. 02.00 - 23-JUL-2020]"), std::string::npos);  // LogFilePath present
  // Every key but LogFilePath (no line of its own) and LogFileName (empty); FixarPorta's absence
  // is a passing line too.
  EXPECT_EQ(count(t, "OK:PASS  STEP"), 29u);
  EXPECT_EQ(t.find("STEP00a"), std::string::npos);
}

struct KeyCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> changes;
  std::function<bool()> holds;
  const char* traced;  // a piece of the expected trace line
};

TEST_F(Config, KeysInTheirThreeCases) {
  const std::vector<KeyCase> cases = {
      {"timeout set",
       {{"ConsultarSAT ", "ConsultarSAT=45"}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec == 45; },
       "rc[0045]OK:PASS  STEP15a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_TIMEOUT]  item[ConsultarSAT=45]"},
      {"last row set",
       {{"ConsultarUltimaSessaoFiscal ", "ConsultarUltimaSessaoFiscal=60"}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL].iTimeoutSec == 60; },
       "STEP26a"},
      {"timeout 0 keeps",
       {{"ConsultarSAT ", "ConsultarSAT=0"}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec == 10; },
       "rc[0000]OK:PASS  STEP15a"},
      {"timeout without digits keeps",
       {{"ConsultarSAT ", "ConsultarSAT=abc"}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec == 10; },
       "item[ConsultarSAT=abc]"},
      {"timeout empty keeps",
       {{"ConsultarSAT ", "ConsultarSAT="}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec == 10; },
       "WR:WARN  STEP15b"},
      {"timeout missing keeps",
       {{"ConsultarSAT ", ""}},
       [] { return tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec == 10; },
       "rc[-305]ER:FAIL  STEP15c"},
      {"emulator 10 is on",
       {{"Enable=0", "Enable=10"}},
       [] { return gl_tSat.bSatEmulatorEnabled == 1; },
       "OK:PASS  STEP30a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_EMULATOR]  item[Enable=10]SAT_EMU=ON"},
      {"emulator 2 is off",
       {{"Enable=0", "Enable=2"}},
       [] { return gl_tSat.bSatEmulatorEnabled == 0; },
       "OK:PASS  STEP30a  TolvexIniFileName[SAT.ini]  strSessionName[SAT_EMULATOR]  item[Enable=2]SAT_EMU=OFF"},
      {"emulator yes is off",
       {{"Enable=0", "Enable=yes"}},
       [] { return gl_tSat.bSatEmulatorEnabled == 0; },
       "item[Enable=yes]SAT_EMU=OFF"},
      {"emulator empty",
       {{"Enable=0", "Enable="}},
       [] { return gl_tSat.bSatEmulatorEnabled == 0; },
       "WR:WARN  STEP30b  TolvexIniFileName[SAT.ini]  strSessionName[SAT_EMULATOR]  item[Enable=]SAT_EMU=OFF"},
      {"emulator absent",
       {{"Enable=0", ""}},
       [] { return gl_tSat.bSatEmulatorEnabled == 0; },
       "rc[-305]ER:FAIL  STEP30c  TolvexIniFileName[SAT.ini]  strSessionName[SAT_EMULATOR]  item[Enable=]SAT_EMU=OFF"},
      {"result files on",
       {{"Enable=0\n\n#\n# LogMode", "Enable=1"}},
       [] { return gl_tSat.bVorbanexoEnabled == 1; },
       "OK:PASS  STEP29a  TolvexIniFileName[SAT.ini]  strSessionName[VORBANEXO]  item[Enable=1]\n"},
      {"MAXDWORD",
       {{"ReadIntervalTimeout=", "ReadIntervalTimeout=MAXDWORD"}},
       [] { return gl_tSat.ReadIntervalTimeout == 0xFFFFFFFFu; },
       "STEP06a"},
      {"MAXDWORD-10",
       {{"ReadTotalTimeoutConstant=", "ReadTotalTimeoutConstant=MAXDWORD-10"}},
       [] { return gl_tSat.ReadTotalTimeoutConstant == 4294967285u; },
       "STEP08a"},
      {"MAXDWORD-10 elsewhere is a number",
       {{"ReadTotalTimeoutMultiplier=", "ReadTotalTimeoutMultiplier=MAXDWORD-10"}},
       [] { return gl_tSat.ReadTotalTimeoutMultiplier == 0u; },
       "STEP07a"},
      {"serial value missing",
       {{"ReadIntervalTimeout=", ""}, {"WriteTotalTimeoutConstant=", ""}},
       [] { return gl_tSat.ReadIntervalTimeout == 0xFFFFFFFFu && gl_tSat.WriteTotalTimeoutConstant == 1u; },
       "ER:FAIL  STEP10c"},
      {"line settings removed",
       {{"SerialPortConfig=", ""}},
       [] { return std::string(gl_tSat.strSerialPortConfig) == "115200,8,n,1"; },
       "ER:FAIL  STEP05c"},
      {"fixed port",
       {{"[SERIAL_PORT_CONFIG]", "[SERIAL_PORT_CONFIG]\nFixarPorta=COM3"}},
       [] { return std::string(gl_tSat.strFixedSerialPort) == "COM3"; },
       "rc[0000]WR:WARN  STEP04a  TolvexIniFileName[SAT.ini]  strSessionName[SERIAL_PORT_CONFIG]  "
       "item[FixarPorta=COM3]PARAMETRO ADICIONADO MANUALMENTE PELO CLIENTE!!!"},
      {"fixed port empty",
       {{"[SERIAL_PORT_CONFIG]", "[SERIAL_PORT_CONFIG]\nFixarPorta="}},
       [] { return std::string(gl_tSat.strFixedSerialPort) == "COM9"; },  // left as it was
       "rc[0001]OK:PASS  STEP04b  TolvexIniFileName[SAT.ini]  strSessionName[SERIAL_PORT_CONFIG]  "
       "item[FixarPorta=]NORMAL_NAO_EXISTIR!!!"},
      {"fixed port too long is cut",
       {{"[SERIAL_PORT_CONFIG]", "[SERIAL_PORT_CONFIG]\nFixarPorta=" + std::string(100, 'P')}},
       [] { return std::string(gl_tSat.strFixedSerialPort) == std::string(31, 'P'); },
       "STEP04a"},
      {"line settings too long are cut",
       {{"SerialPortConfig=", "SerialPortConfig=" + std::string(60, '9')}},
       [] { return std::string(gl_tSat.strSerialPortConfig) == std::string(43, '9'); },
       "STEP05a"},
      {"paths longest value",
       {{"PathWindows=", "PathWindows=" + std::string(127, 'w')}, {"PathLinux=", "PathLinux=" + std::string(200, 'l')}},
       [] {
         return std::string(gl_tSat.strPathWindows) == std::string(127, 'w') &&
                std::string(gl_tSat.strPathLinux) == std::string(127, 'l');
       },
       "STEP28a"},
      {"paths missing",
       {{"PathWindows=", ""}, {"PathLinux=", ""}},
       [] {
         return std::string(gl_tSat.strPathWindows) == "C:\\ProgramData\\Vorbanexo\\Cupons\\New" &&
                std::string(gl_tSat.strPathLinux) == "/etc/Vorbanexo/Cupons/New";
       },
       "ER:FAIL  STEP27c"},
  };
  RetCode98 builtin[SAT_CMD_COUNT];
  std::memcpy(builtin, tRetCode98, sizeof builtin);
  for (const KeyCase& c : cases) {
    std::memcpy(tRetCode98, builtin, sizeof builtin);
    std::snprintf(gl_tSat.strFixedSerialPort, sizeof gl_tSat.strFixedSerialPort, "%s", "COM9");
    tolvex_test::write_file(tolvex_test::join("Log", "20210315_SAT_api.log"), "");
    std::string t = load(ini_with(c.changes));
    EXPECT_TRUE(c.holds()) << c.what;
    EXPECT_NE(t.find(c.traced), std::string::npos) << c.what << "\n" << t;
  }
}

// What is normally absent is read without a failure line: FixarPorta in every load, and SAT.ini
// itself when it is gone while the library runs (the fixed port is read at every session).
TEST_F(Config, NormalAbsencesLeaveNoFailureLine) {
  std::string t = load(TolvexIniDefaultText());
  EXPECT_EQ(t.find("pItem[FixarPorta]ITEM NOT FOUND!!"), std::string::npos) << t;
  std::remove("SAT.ini");
  char port[SAT_FIXED_PORT_AREA_SIZE];
  EXPECT_EQ(GetFixedSerialPort(port, sizeof port), 0);
  char emulator[SAT_EMULATOR_PORT_SIZE];
  EXPECT_EQ(SAT_ReadEmulatorPort(emulator), INI_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(trace().find("pFileName[SAT.ini] NOT FOUND!!"), std::string::npos) << trace();
}

TEST_F(Config, RemovedTimeoutKeepsTheLoadedOne) {
  load(ini_with({{"ConsultarSAT ", "ConsultarSAT=45"}}));
  load(ini_with({{"ConsultarSAT ", ""}}));
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 45);
}

TEST_F(Config, EmptyFileGivesEveryBuiltInValue) {
  std::string t = load("");
  EXPECT_EQ(count(t, "ER:FAIL  STEP"), 30u) << t;  // every key but FixarPorta, whose absence is normal
  EXPECT_STREQ(gl_tSat.strSerialPortConfig, "115200,8,n,1");
  EXPECT_EQ(gl_tSat.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
  EXPECT_EQ(gl_tSat.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(count(t, "NORMAL_NAO_EXISTIR!!!"), 1u);
}

TEST_F(Config, LogFolderIsCreatedOnlyWhenLogging) {
  load(ini_with({{"LogFilePath=", "LogFilePath=Log/day"}}));
  EXPECT_EQ(KVL_Exist("Log/day"), 1);
  tolvex_test::enable_logging('0');
  load(ini_with({{"LogFilePath=", "LogFilePath=Log/night"}}));
  EXPECT_EQ(KVL_Exist("Log/night"), 0);
}

TEST_F(Config, ReloadSaysTheRecordWasReady) {
  gl_tSat.ucStartMarker = SAT_START_MARKER;
  gl_tSat.ucEndMarker = SAT_END_MARKER;
  std::string t = load(TolvexIniDefaultText());
  EXPECT_NE(t.find("rc[0000]OK:PASS  STEP00a  TolvexIniFileName[SAT.ini]OK\n"), std::string::npos) << t;
}

TEST_F(Config, NoHubSectionReadsNothingOfItAndLeavesTheRemoteModeOff) {
  gl_tHub.bHubEnabled = 1;  // as an earlier load with the section left it
  std::string t = load(TolvexIniDefaultText());
  EXPECT_EQ(gl_tHub.bHubEnabled, 0);
  EXPECT_EQ(gl_tHub.strHubUrl[0], '\0');
  EXPECT_EQ(t.find("HUB"), std::string::npos) << t;
  EXPECT_EQ(t.find("SESSION_NOT_FOUND"), std::string::npos) << t;
}

TEST_F(Config, HubSectionIsLoadedWithTheTokenNeverTraced) {
  struct Case {
    const char* section;
    int enabled;
    const char* url;
    const char* token;
    int timeout;
  } cases[] = {
      {"[HUB]\nEnable=1\nUrl=http://10.0.0.5:8650\nToken=segredo-123\nTimeout=7\n", 1, "http://10.0.0.5:8650",
       "segredo-123", 7},
      {"[HUB]\nEnable=0\nUrl=https://hub\nToken=segredo-123\n", 0, "https://hub", "segredo-123", 10},
      {"[HUB]\nEnable=1\nTimeout=0\n", 1, "", "", 10},
  };
  for (const Case& c : cases) {
    write_file("SAT.ini", std::string(TolvexIniDefaultText()) + c.section);
    EXPECT_EQ(UpdateTolvexConfiguration(), 34);
    EXPECT_EQ(gl_tHub.bHubEnabled, c.enabled) << c.section;
    EXPECT_STREQ(gl_tHub.strHubUrl, c.url);
    EXPECT_STREQ(gl_tHub.strHubToken, c.token);
    EXPECT_EQ(gl_tHub.iHubTimeoutSec, c.timeout);
  }
  std::string t = trace();
  EXPECT_NE(t.find("STEP31a  TolvexIniFileName[SAT.ini]  strSessionName[HUB]  item[Enable=1]HUB=ON\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("rc[0007]OK:PASS  STEP34a  TolvexIniFileName[SAT.ini]  strSessionName[HUB]  item[Timeout=7]"),
            std::string::npos);
  EXPECT_NE(t.find("item[Token=********]"), std::string::npos);
  EXPECT_EQ(t.find("segredo-123"), std::string::npos);
  gl_tHub = SatHubConfig{};
}

}  // namespace
