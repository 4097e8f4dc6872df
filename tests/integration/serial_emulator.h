// SPDX-License-Identifier: MIT
// Drives tolvex-emulator for the serial link scenarios: starts it on COM7 of the flavour
// (TOLVEX_COM_DIR link natively, $WINEPREFIX/dosdevices under Wine), stops it, and reads the
// bytes it recorded in each direction. With TOLVEX_IT_EMULATOR=wine (a Wine run) the device is
// tolvex-emulator.exe under Wine on one port of a null-modem pair, as on a Windows machine: two
// pseudo-terminals linked by socat, one mapped as the library's COM7, the other as the
// emulator's COM8.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/sat_ini.h"
#include "harness.h"

namespace tolvex_it {

// A frame STX payload CKS ETX as the device sends it.
inline std::string sat_frame(const std::string& payload) {
  unsigned char sum = 0;
  for (unsigned char c : payload) sum = static_cast<unsigned char>(sum + c);
  if (sum == 0x03) sum = 0x04;
  return "\x02" + payload + static_cast<char>(sum) + "\x03";
}

// The default SAT.ini with the emulator on COM7, info logging, and `timeouts` lines
// ("ConsultarSAT                  =  1") in place of the defaults of those commands.
inline std::string serial_ini(const std::vector<std::string>& replace = {}) {
  std::string text = TolvexIniDefaultText();
  std::vector<std::string> all = {"SerialPortWindows=COM7", "Enable=0|Enable=1", "LogMode=1|LogMode=3"};
  for (const std::string& r : replace) all.push_back(r);
  for (const std::string& r : all) {
    // "key=new" replaces the line of key; "old|new" replaces the first line equal to old
    // within the emulator section (Enable) or anywhere.
    std::string from, to = r;
    size_t bar = r.find('|');
    if (bar != std::string::npos) {
      from = r.substr(0, bar);
      to = r.substr(bar + 1);
    } else {
      from = r.substr(0, r.find('='));
    }
    size_t at = from == "Enable=0" ? text.find(from, text.find("[SAT_EMULATOR]")) : text.find(from);
    if (at == std::string::npos) continue;
    size_t end = text.find('\n', at);
    text.replace(at, end - at, to);
  }
  return text;
}

// serial_ini with result files switched on, into the folder out of the scenario (PathWindows and
// PathLinux both).
inline std::string result_ini(const std::vector<std::string>& replace = {}) {
  std::string text = serial_ini(replace);
  const std::string from = "Enable=0\n\n#\n# LogMode";
  text.replace(text.find(from), from.size(), "Enable=1\n\n#\n# LogMode");
  for (const std::string key : {"PathWindows=", "PathLinux="}) {
    const size_t at = text.find(key);
    text.replace(at, text.find('\n', at) - at, key + "out");
  }
  return text;
}

// A session number as the answers show it ("%06d").
inline std::string session_text(int session) {
  char s[16];
  std::snprintf(s, sizeof s, "%06d", session);
  return s;
}

// A moment as strftime's `format` shows it, in UTC (the trace log's dates) or local time (the
// protocol log's and the result files').
inline std::string date_text(std::time_t t, bool utc, const char* format) {
  std::tm tm;
  if (utc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// The long reliability scenarios (the fault table, the load) are left to the runs of the builds
// that differ in more than the calling convention: TOLVEX_IT_RELIABILITY=0 skips them.
inline bool long_scenarios_off() {
  const char* v = std::getenv("TOLVEX_IT_RELIABILITY");
  return v && std::string(v) == "0";
}

// A positive count from the environment variable `name`, else `fallback` (the short runs' count;
// scripts/reliability.sh --long sets larger ones).
inline int count_setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// The Windows emulator on a null-modem pair serves this run (TOLVEX_IT_EMULATOR=wine).
inline bool windows_emulator() {
  const char* v = std::getenv("TOLVEX_IT_EMULATOR");
  return is_wine() && v && std::string(v) == "wine";
}

class SerialScenario : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    if (!IsSkipped() && windows_emulator() && !exists_file(win32_bin() + "/tolvex-emulator.exe"))
      GTEST_SKIP() << "no tolvex-emulator.exe in " << win32_bin();
  }
  // Starts the emulator with `args`; it records into emu.rec of the scenario folder.
  void start_emulator(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {emulator_path(), "--link", com_link(), "--record", path("emu.rec")};
    if (windows_emulator()) {
      start_pair();
      if (HasFatalFailure()) return;
      argv = {"wine", win32_bin() + "/tolvex-emulator.exe", "--port", "COM8", "--record", path("emu.rec")};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    emulator_ = windows_emulator() ? start(argv) : spawn(argv, dir(), {});
    if (!emulator_.wait_for_line("ready", 30000)) {
      const RunResult r = emulator_.kill_now();
      FAIL() << "the emulator is not ready (exit status " << r.exit_code << "): " << r.out << r.err;
    }
  }
  void stop_emulator() {
    if (emulator_.pid() > 0) {
      ::kill(emulator_.pid(), SIGTERM);
      emulator_.finish(10000);
    }
  }
  void TearDown() override {
    stop_emulator();
    if (pair_.pid() > 0) {
      ::kill(pair_.pid(), SIGTERM);
      pair_.finish(10000);
    }
    Scenario::TearDown();
  }
  // The link the emulator makes for COM7.
  std::string com_link() const {
    if (!is_wine()) return path("com/com7");
    const char* p = std::getenv("WINEPREFIX");
    return std::string((p && *p) ? p : TOLVEX_IT_WINEPREFIX) + "/dosdevices/com7";
  }
  // The bytes the emulator received (RX) or sent (TX), in order.
  std::string recorded(const std::string& dir_tag) const {
    std::istringstream in(read("emu.rec"));
    std::string line, bytes;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string t, tag, hex;
      ls >> t >> tag;
      if (tag != dir_tag) continue;
      while (ls >> hex) bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
    return bytes;
  }
  // The first answer line tolvex-cli printed.
  static std::string answer(const RunResult& r) {
    std::vector<std::string> l = lines(r.out);
    return l.empty() ? std::string() : l[0];
  }
  // The lines of the day's protocol log (its only file in Log).
  std::vector<std::string> protocol_lines() const {
    for (const std::string& n : list("Log"))
      if (n.size() > 20 && n.find("_SAT_ProtocolLog.txt") == 8 && n.size() == 28) return lines(read("Log/" + n));
    return {};
  }

  Process emulator_;

 private:
  // There, links followed (never opened: a terminal opened here could become ours).
  static bool exists_file(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }
  // The null-modem pair, kept for the scenario (a restarted emulator opens its port again); made
  // anew when socat ended (it ends, and removes its links, when a port of the pair hangs up: a
  // device that vanished).
  void start_pair() {
    const std::string library_end = path("par-com7"), device_end = path("par-com8");
    if (pair_.pid() > 0) {
      if (exists_file(library_end) && exists_file(device_end)) return;
      ::kill(pair_.pid(), SIGTERM);
      pair_.finish(10000);
    }
    pair_ = spawn({"socat", "pty,raw,echo=0,link=" + library_end, "pty,raw,echo=0,link=" + device_end}, dir(), {});
    for (int waited = 0; waited < 10000 && !(exists_file(library_end) && exists_file(device_end)); waited += 20)
      usleep(20000);
    ASSERT_TRUE(exists_file(library_end) && exists_file(device_end)) << "socat made no pair";
    link_com(7, library_end);
    link_com(8, device_end);
  }

  Process pair_;
};

}  // namespace tolvex_it
