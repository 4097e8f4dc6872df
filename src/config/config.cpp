// SPDX-License-Identifier: MIT
// Loading SAT.ini into the state record and the catalogue timeouts, one traced key at a time.
#include "config/config.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "state/buffer.h"
#include "config/sat_ini.h"
#include "state/state.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/ini_reader.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"

SatHubConfig gl_tHub = {};

namespace {

const char* const kIniFileName = SAT_INI_FILE_NAME;
constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// How one read of a key ended.
enum class KeyCase { Present, Empty, Failed };

// One key's read: the reader's result, the value and the case.
struct KeyRead {
  int rc;
  char value[128];
  KeyCase kind;
};

// A decimal reading as atoi gives it (leading white space and a sign, up to the first other
// character, 0 without digits), saturated instead of overflowing.
long long ini_number(const char* text) { return std::strtoll(text, nullptr, 10); }

int32_t ini_int(const char* text) {
  long long n = ini_number(text);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// An unsigned field takes the number modulo 2^32, as a signed reading stored into it would.
uint32_t ini_dword(const char* text) {
  long long n = ini_number(text);
  if (n > static_cast<long long>(kMaxDword)) n = kMaxDword;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<uint32_t>(n);
}

// Copies a value into a text field, cut to the field's width.
template <size_t N>
void store_text(char (&field)[N], const char* value) {
  std::snprintf(field, N, "%s", value);
}

// Loads keys in order, counting the steps that the trace lines show.
class Loader {
 public:
  // Reads one key after advancing the step counter (unless `same_step`).
  // `quiet`: a key whose absence is normal is read without the reader's missing-item line.
  KeyRead read(const char* section, const char* key, bool same_step = false, KvlQuiet quiet = KVL_TRACE_ALL) {
    if (!same_step) ++step_;
    KeyRead r;
    std::memset(r.value, 0, sizeof r.value);
    r.rc = SAT_IniValue(section, key, r.value, quiet);
    r.kind = r.rc < 0 ? KeyCase::Failed : (r.value[0] == '\0' ? KeyCase::Empty : KeyCase::Present);
    section_ = section;
    key_ = key;
    return r;
  }

  // One key's trace line: the level, the mark and the case letter, the rc field and a suffix.
  void line(int level, const char* mark, char letter, int rc, const KeyRead& r, const char* suffix) const {
    TraceFileLog(pApiLogFileName, level,
                 "[%04d]  %s  %s  rc[%04d]%s  STEP%02d%c  TolvexIniFileName[%s]  strSessionName[%s]  item[%s=%s]%s\n",
                 TRACE_IN("UpdateTolvexConfiguration"), rc, mark, step_, letter, kIniFileName, section_, key_, r.value,
                 suffix);
  }

  // The standard line of a key's case; `rc` is what the rc field shows.
  void trace(const KeyRead& r, int rc, const char* suffix = "") const {
    switch (r.kind) {
      case KeyCase::Failed:
        line(LOG_LEVEL_ERR, "ER:FAIL", 'c', rc, r, suffix);
        break;
      case KeyCase::Empty:
        line(LOG_LEVEL_WRN, "WR:WARN", 'b', rc, r, suffix);
        break;
      case KeyCase::Present:
        line(LOG_LEVEL_INF, "OK:PASS", 'a', rc, r, suffix);
        break;
    }
  }
  void trace(const KeyRead& r) const { trace(r, r.rc); }

  // A key with a text target: the value, or the default when missing.
  template <size_t N>
  void text_key(const char* section, const char* key, char (&field)[N], const char* missing) {
    KeyRead r = read(section, key);
    store_text(field, r.kind == KeyCase::Present ? r.value : missing);
    trace(r);
  }

  // A serial time-out value: its number, the special word for all bits set, or the default.
  void dword_key(const char* key, uint32_t& field, uint32_t missing, const char* word, uint32_t word_value) {
    KeyRead r = read("SERIAL_PORT_CONFIG", key);
    if (r.kind != KeyCase::Present)
      field = missing;
    else if (word && std::strcmp(r.value, word) == 0)
      field = word_value;
    else
      field = ini_dword(r.value);
    trace(r);
  }

  // A "1"-starts-it switch.
  int32_t switch_key(const char* section, const char* key, KeyRead* out) {
    *out = read(section, key);
    return (out->kind == KeyCase::Present && out->value[0] == '1') ? 1 : 0;
  }

  void log_folder_key();
  void fixed_port_key();
  void timeout_key(int row);
  void emulator_key();
  void hub_section();

  int step() const { return step_; }

 private:
  int step_ = 0;
  const char* section_ = "";
  const char* key_ = "";
};

// LogFilePath: makes sure the log folder exists and traces the banner, when logging is on.
void Loader::log_folder_key() {
  KeyRead r = read("LOG", "LogFilePath");
  if (r.kind != KeyCase::Present) {
    trace(r);
    return;
  }
  if (tLog.ucLogMode == 0) return;
  if (KVL_Exist(r.value) != 1) KVL_CreateDir(r.value);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]\n\t   Version[%s - %s]\n\t BuildDate[%s]\n\t   This Is[%02d Bits] Platform\n",
               TRACE_IN("UpdateTolvexConfiguration"), TOLVEX_VERSION_TEXT, TOLVEX_VERSION_DATE, TOLVEX_BUILD_STAMP,
               TOLVEX_PLATFORM_BITS);
}

// FixarPorta: normally absent, so its lines differ from the standard ones.
void Loader::fixed_port_key() {
  KeyRead r = read("SERIAL_PORT_CONFIG", "FixarPorta", true, KVL_QUIET_MISSING_ITEM);
  switch (r.kind) {
    case KeyCase::Failed:
      gl_tSat.strFixedSerialPort[0] = '\0';
      line(LOG_LEVEL_INF, "OK:PASS", 'c', 0, r, "NORMAL_NAO_EXISTIR!!!");
      break;
    case KeyCase::Empty:
      line(LOG_LEVEL_INF, "OK:PASS", 'b', 1, r, "NORMAL_NAO_EXISTIR!!!");
      break;
    case KeyCase::Present:
      store_text(gl_tSat.strFixedSerialPort, r.value);
      line(LOG_LEVEL_WRN, "WR:WARN", 'a', r.rc, r, "PARAMETRO ADICIONADO MANUALMENTE PELO CLIENTE!!!");
      break;
  }
}

// One command's answer time-out: a positive number replaces the row's value.
void Loader::timeout_key(int row) {
  KeyRead r = read("SAT_TIMEOUT", tSatCmdName[row]);
  if (r.kind != KeyCase::Present) {
    trace(r);
    return;
  }
  const int32_t n = ini_int(r.value);
  if (n > 0) tRetCode98[row].iTimeoutSec = n;
  trace(r, n);
}

// SAT_EMULATOR / Enable, with the emulator's own lines.
void Loader::emulator_key() {
  KeyRead r;
  gl_tSat.bSatEmulatorEnabled = switch_key("SAT_EMULATOR", "Enable", &r);
  trace(r, r.rc, gl_tSat.bSatEmulatorEnabled ? "SAT_EMU=ON" : "SAT_EMU=OFF");
}

// [HUB]: the remote mode. A file without the section is read without a trace line of it, and the
// mode stays off; with it, its four keys are loaded and traced (the token masked).
void Loader::hub_section() {
  char probe[128] = {0};
  const int rc = SAT_IniValue("HUB", "Enable", probe, KVL_QUIET_MISSING_SECTION | KVL_QUIET_MISSING_ITEM);
  if (rc < 0 && rc != INI_FILE_ERR_ITEM_NOT_FOUND) {
    std::memset(&gl_tHub, 0, sizeof gl_tHub);
    return;
  }
  KeyRead r;
  gl_tHub.bHubEnabled = switch_key("HUB", "Enable", &r);
  trace(r, r.rc, gl_tHub.bHubEnabled ? "HUB=ON" : "HUB=OFF");
  text_key("HUB", "Url", gl_tHub.strHubUrl, "");
  r = read("HUB", "Token");
  store_text(gl_tHub.strHubToken, r.kind == KeyCase::Present ? r.value : "");
  if (r.kind == KeyCase::Present) std::snprintf(r.value, sizeof r.value, "%s", "********");
  trace(r);
  r = read("HUB", "Timeout");
  const int32_t n = r.kind == KeyCase::Present ? ini_int(r.value) : 0;
  gl_tHub.iHubTimeoutSec = n > 0 ? n : SAT_HUB_DEFAULT_TIMEOUT_SEC;
  trace(r, r.kind == KeyCase::Present ? n : r.rc);
}

}  // namespace

int UpdateTolvexConfiguration() {
  Loader load;
  if (KVL_FileExist(kIniFileName, KVL_QUIET_MISSING_FILE) < 0) {
    const int rc = CreateFile_TolvexIni();
    if (rc < 0) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d]  %s  %s  rc[%04d]ER:FAIL  STEP%02db  TolvexIniFileName[%s]Could  Not  Be  Created!!\n",
                   TRACE_AT, rc, load.step(), kIniFileName);
      return rc;
    }
  }
  if (sat_state_initialised())
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d]  %s  %s  rc[%04d]OK:PASS  STEP%02da  TolvexIniFileName[%s]OK\n", TRACE_AT, 0, load.step(),
                 kIniFileName);

  load.log_folder_key();
  for (const char* key : {"LogFileName", "LogFileMaxSize", "LogMode"}) load.trace(load.read("LOG", key));
  load.fixed_port_key();
  load.text_key("SERIAL_PORT_CONFIG", "SerialPortConfig", gl_tSat.strSerialPortConfig, "115200,8,n,1");
  load.dword_key("ReadIntervalTimeout", gl_tSat.ReadIntervalTimeout, kMaxDword, "MAXDWORD", kMaxDword);
  load.dword_key("ReadTotalTimeoutMultiplier", gl_tSat.ReadTotalTimeoutMultiplier, kMaxDword, "MAXDWORD", kMaxDword);
  load.dword_key("ReadTotalTimeoutConstant", gl_tSat.ReadTotalTimeoutConstant, kMaxDword - 10, "MAXDWORD-10",
                 kMaxDword - 10);
  load.dword_key("WriteTotalTimeoutMultiplier", gl_tSat.WriteTotalTimeoutMultiplier, 1, nullptr, 0);
  load.dword_key("WriteTotalTimeoutConstant", gl_tSat.WriteTotalTimeoutConstant, 1, nullptr, 0);
  for (int row = 0; row < SAT_CMD_COUNT; ++row) load.timeout_key(row);
  load.text_key("VORBANEXO", "PathWindows", gl_tSat.strPathWindows, "C:\\ProgramData\\Vorbanexo\\Cupons\\New");
  load.text_key("VORBANEXO", "PathLinux", gl_tSat.strPathLinux, "/etc/Vorbanexo/Cupons/New");
  KeyRead vorbanexo;
  gl_tSat.bVorbanexoEnabled = load.switch_key("VORBANEXO", "Enable", &vorbanexo);
  load.trace(vorbanexo);
  load.emulator_key();
  load.hub_section();
  return load.step();
}

int SAT_ReadEmulatorPort(char (&value)[SAT_EMULATOR_PORT_SIZE]) {
  std::memset(value, 0, sizeof value);
  return SAT_IniValue("SAT_EMULATOR", "SerialPortWindows", value);
}
