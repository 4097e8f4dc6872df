// SPDX-License-Identifier: MIT
// Port discovery: the list built from the device set, the choice by friendly name, the fixed port
// of SAT.ini, allocation failures, and the real device set of the build's platform.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/port_discovery.h"
#include "state/state.h"
#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {

struct Listed {
  int number;
  std::string name;
  std::string friendly;
};

int g_alloc_count = 0;
int g_alloc_fail_at = -1;  // the allocation (0-based) that fails; -1 none, -2 all
bool counted_alloc_fails(size_t) {
  const int n = g_alloc_count++;
  return g_alloc_fail_at == -2 || n == g_alloc_fail_at;
}

}  // namespace

class PortDiscoveryTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    enable_logging('3');
    g_alloc_count = 0;
    g_alloc_fail_at = -1;
  }

  std::string log() { return read_file(join("Log", "20210315_SAT_api.log")); }
  // The log holds `lf_text` (line ends as this platform's text mode writes them).
  bool logged(const std::string& lf_text) { return log().find(text_mode(lf_text)) != std::string::npos; }

  void fixar(const std::string& value) {
    write_file("SAT.ini", "[SERIAL_PORT_CONFIG]\nSerialPortConfig=115200,n,8,1\nFixarPorta=" + value + "\n");
  }

  PlatHooks hooks_for(const std::vector<PlatPortEntry>& ports) {
    PlatHooks h = fake_time_hooks();
    h.use_fake_ports = true;
    h.ports = ports.data();
    h.port_count = ports.size();
    h.heap_alloc_fails = counted_alloc_fails;
    return h;
  }

  // The port vListComPorts chooses over a fake device set.
  std::string choose(const std::vector<PlatPortEntry>& ports) {
    ScopedHooks hooks(hooks_for(ports));
    char port[SAT_PORT_NAME_SIZE];
    std::memset(port, 'x', sizeof port);
    vListComPorts(port);
    return port;
  }

  // The list GetSerialPortInfo builds over a fake device set.
  std::vector<Listed> list(const std::vector<PlatPortEntry>& ports) {
    ScopedHooks hooks(hooks_for(ports));
    SerialPortEntry* head = reinterpret_cast<SerialPortEntry*>(1);
    EXPECT_EQ(GetSerialPortInfo(&head), 0);
    std::vector<Listed> out;
    for (SerialPortEntry* e = head; e; e = e->Next) out.push_back({e->Number, e->Name, e->Friendly});
    FreeSerialPortInfo(head);
    return out;
  }
};

const std::vector<PlatPortEntry> kOneSatOnCom4 = {
    {"COM1", "Communications Port (COM1)", false},
    {"COM4", "TOLVEX SAT-CF-e (COM4)", false},
};

TEST_F(PortDiscoveryTest, FriendlyNameChoosesThePortAndTheLastMatchWins) {
  struct Case {
    const char* what;
    std::vector<PlatPortEntry> ports;
    const char* expected;
    const char* line;
  };
  const std::string long_name = std::string(5000, 'a') + "TOLVEX";
  const std::vector<Case> cases = {
      {"one TOLVEX",
       {{"COM7", "USB TOLVEX SAT (COM7)", false}},
       "COM7",
       "Win: TOLVEX pucRetorno[COM7]OK:Is a TOLVEX Port\n"},
      {"KRV-D40",
       {{"COM5", "Kryptus KRV-D40 (COM5)", false}},
       "COM5",
       "Win: KRV-D40 pucRetorno[COM5]OK Is a TOLVEX Port\n"},
      {"lower case only", {{"COM7", "tolvex sat (COM7)", false}}, "", "Win: SAT Port[]SEARCHING....\n"},
      {"two matches",
       {{"COM3", "TOLVEX (COM3)", false}, {"COM2", "Modem (COM2)", false}, {"COM9", "KRV-D40 (COM9)", false}},
       "COM9",
       "Win: SAT Port[COM3]SEARCHING....\n"},
      {"mark past a 100-character name", {{"COM8", long_name.c_str(), false}}, "COM8", "OK:Is a TOLVEX Port"},
      {"nothing present", {}, "", "Win: [br]Nor Fiybd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat_remove(join("Log", "20210315_SAT_api.log").c_str());
    EXPECT_EQ(choose(c.ports), c.expected);
    EXPECT_TRUE(logged(c.line)) << log();
    if (c.what == std::string("two matches")) {
      EXPECT_TRUE(
          logged("[vListComPorts]Win: SHGetFolderPath:{\"Number\":9,\"Name\":\"COM9\",\"Friendly\":"
                 "\"KRV-D40 (COM9)\"}\n"));
    }
  }
}

TEST_F(PortDiscoveryTest, FixedPortMovesAFoundSatButNeverStandsAlone) {
  struct Case {
    const char* fixar;  // null: no SAT.ini
    bool sat_present;
    const char* expected;
    const char* line;  // null: no MATCH / MISSMATCH line
  };
  const std::string too_long = "COM" + std::string(40, '6');
  const std::vector<Case> cases = {
      {nullptr, true, "COM4", nullptr},
      {"COM6", true, "COM6",
       "rc[000004]ER\n\t portNameFmt[00004:COM4] << MISSMATCH SAT FOUND HERE!!\n\t   FixedPort[00004:COM6] << "
       "CUSTOMER SET THIS VALUE TO BE USED >> SAT MAY FAIL!!!!!\n"},
      {"COM4", true, "COM4",
       "rc[000004]WR\n\t portNameFmt[00004:COM4] <<     MATCH\n\t   FixedPort[00004:COM4] << SAT MAY RESPONDS!!!\n"},
      {"COM6", false, "",
       "rc[000004]ER\n\t portNameFmt[00000:] << MISSMATCH\n\t   FixedPort[00004:COM6] << UNKNW USE SAT PORT "
       "FOUND!!!\n"},
      {"COM6 ;;", true, "COM6", "FixedPort[00004:COM6] << CUSTOMER SET"},
      {"COM12;\t", true, "COM12", "FixedPort[00005:COM12] << CUSTOMER SET"},
      {"C1", true, "COM4", nullptr},
      {"", true, "COM4", nullptr},
      {"COM", true, "COM4", nullptr},
      {too_long.c_str(), true, "COM4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixar ? c.fixar : "(no SAT.ini)");
    plat_remove("SAT.ini");
    plat_remove(join("Log", "20210315_SAT_api.log").c_str());
    if (c.fixar) fixar(c.fixar);
    EXPECT_EQ(choose(c.sat_present ? kOneSatOnCom4 : std::vector<PlatPortEntry>{kOneSatOnCom4[0]}), c.expected);
    const std::string text = log();
    if (c.line)
      EXPECT_TRUE(logged(c.line)) << text;
    else
      EXPECT_FALSE(logged("MATCH")) << text;
  }
}

TEST_F(PortDiscoveryTest, GetFixedSerialPortResultsAndTheStateField) {
  struct Case {
    const char* ini;  // null: no SAT.ini
    int result;
    const char* value;
    const char* item;  // the traced item text
  };
  const std::string longest = "COM" + std::string(28, '1');  // 31 characters: fits strFixedSerialPort
  const std::string too_long = "COM" + std::string(29, '1');
  const std::string ini_longest = "[SERIAL_PORT_CONFIG]\nFixarPorta=" + longest + "\n";
  const std::string ini_too_long = "[SERIAL_PORT_CONFIG]\nFixarPorta=" + too_long + ";\n";
  const std::vector<Case> cases = {
      {nullptr, 0, "", "Item[FixarPorta= << NAO EXISTIR <DEFAULT>\n]"},
      {"[SERIAL_PORT_CONFIG]\nSerialPortConfig=115200,n,8,1\n", 0, "", "NAO EXISTIR"},
      {"[SERIAL_PORT_CONFIG]\nFixarPorta=\n", 1, "", "Item[FixarPorta= << SEM VALOR <NAO USAR>\n]"},
      {"[SERIAL_PORT_CONFIG]\nFixarPorta=COM6;\n", 4, "COM6",
       "  rc[0004]WR:\n\t     Ini[SAT.ini]\n\t Session[SERIAL_PORT_CONFIG]\n\t    Item[FixarPorta=COM6]<< ADICIONADO "
       "MANUALMENTE PELO CLIENTE\n"},
      {"[SERIAL_PORT_CONFIG]\nFixarPorta=COM\xC3\xA9\n", 0, "", "Item[FixarPorta=]<< ADICIONADO"},
      {ini_longest.c_str(), 31, longest.c_str(), "ADICIONADO"},
      {ini_too_long.c_str(), 0, "", "<< LONGO DEMAIS <NAO USAR>"},
  };
  ScopedHooks hooks(fake_time_hooks());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "(no SAT.ini)");
    plat_remove("SAT.ini");
    if (c.ini) write_file("SAT.ini", c.ini);
    std::snprintf(gl_tSat.strFixedSerialPort, sizeof gl_tSat.strFixedSerialPort, "%s", "COM99");
    char value[SAT_FIXED_PORT_AREA_SIZE];
    std::memset(value, 'x', sizeof value);
    EXPECT_EQ(GetFixedSerialPort(value, sizeof value), c.result);
    EXPECT_STREQ(value, c.value);
    EXPECT_STREQ(gl_tSat.strFixedSerialPort, c.value);
    EXPECT_TRUE(logged(c.item)) << log();
  }
  EXPECT_EQ(GetFixedSerialPort(nullptr, 16), -5002);
  EXPECT_TRUE(logged("  rc[-5002]ER: Ini[SAT.ini]  Session[SERIAL_PORT_CONFIG]  pFixedSerialPort=NULL\n"));
}

TEST_F(PortDiscoveryTest, ListKeepsComPortsWithAFriendlyNameInOrder) {
  const std::string long_friendly = "Some adapter " + std::string(3000, 'z') + " (COM15)";
  const std::vector<PlatPortEntry> ports = {
      {"com12", "USB Serial (COM12)", false},
      {"LPT1", "Printer Port (LPT1)", false},
      {nullptr, "No PortName value", false},
      {"COM3", nullptr, false},  // no friendly name
      {"COM1234567890123456789", "Long name", false},
      {"COM15", long_friendly.c_str(), false},
      {"COM2", "Read fails", true},
      {"COM5", "After the failure", false},
  };
  const std::vector<Listed> got = list(ports);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].number, 12);
  EXPECT_EQ(got[0].name, "COM12");
  EXPECT_EQ(got[0].friendly, "USB Serial (COM12)");
  EXPECT_EQ(got[1].name, "COM123456789012");  // what the 16-byte registry area holds
  EXPECT_EQ(got[1].number, INT_MAX);
  EXPECT_EQ(got[2].friendly, long_friendly);
  const std::string text = log();
  EXPECT_TRUE(logged(" nDevice[2]Win: SetupDiOpenDevRegKey NotFound\n"));
  EXPECT_TRUE(logged("Win: nDevice[6]\n"));
  EXPECT_FALSE(logged("Win: nDevice[7]\n"));  // the enumeration ended at the failed read
  EXPECT_TRUE(logged("Win:false ER\n"));
}

TEST_F(PortDiscoveryTest, AllocationFailureDropsThatDeviceOnly) {
  // Each listed device takes three allocations: the element, its name, its friendly name.
  const std::vector<PlatPortEntry> ports = {{"COM3", "Modem (COM3)", false}, {"COM7", "TOLVEX (COM7)", false}};
  for (int fail_at = 0; fail_at < 6; ++fail_at) {
    SCOPED_TRACE(fail_at);
    g_alloc_count = 0;
    g_alloc_fail_at = fail_at;
    const std::vector<Listed> got = list(ports);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, fail_at < 3 ? "COM7" : "COM3");
    g_alloc_count = 0;
    EXPECT_EQ(choose(ports), fail_at < 3 ? "COM7" : "");
  }
  g_alloc_fail_at = -2;
  EXPECT_TRUE(list(ports).empty());
  EXPECT_EQ(choose(ports), "");
  EXPECT_TRUE(logged("Port[COM7] HeapAlloc Fail: port not listed\n"));
}

TEST_F(PortDiscoveryTest, NullOutputIsRefused) {
  ScopedHooks hooks(fake_time_hooks());
  vListComPorts(nullptr);
  EXPECT_EQ(GetSerialPortInfo(nullptr), 0);
  EXPECT_TRUE(logged("Win:ER pucRetorno=NULL\n"));
}

// The platform's own device set. Under Wine it is empty; on POSIX, empty sysfs and ports folders
// stand for a machine without serial devices.
TEST_F(PortDiscoveryTest, RealDeviceSetWithoutDevicesChoosesNothing) {
#if !defined(_WIN32)
  ASSERT_TRUE(plat_mkdir("sys"));
  ASSERT_TRUE(plat_mkdir("com"));
  setenv("SYSFS_PATH", join(dir_, "sys").c_str(), 1);
  setenv("TOLVEX_COM_DIR", join(dir_, "com").c_str(), 1);
#endif
  fixar("COM6");
  ScopedHooks hooks(fake_time_hooks());
  SerialPortEntry* head = nullptr;
  GetSerialPortInfo(&head);
  EXPECT_EQ(head, nullptr);
  FreeSerialPortInfo(head);
  char port[SAT_PORT_NAME_SIZE] = "junk";
  vListComPorts(port);
  EXPECT_STREQ(port, "");
  EXPECT_TRUE(logged("UNKNW USE SAT PORT FOUND")) << log();
#if !defined(_WIN32)
  unsetenv("SYSFS_PATH");
  unsetenv("TOLVEX_COM_DIR");
#endif
}
