// SPDX-License-Identifier: MIT
// A header-only fixture for the tests of the library spine: a fresh folder and a fresh library
// state per test, a fixed clock, no ports of the host, and a fake SAT behind the serial hooks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "state/buffer.h"
#include "config/sat_ini.h"
#include "state/state.h"
#include "kvl_utils/log_config.h"
#include "platform/platform.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include "platform/posix/posix_util.h"
#endif

namespace spine_test {

// The fake SAT: it records what was sent, acknowledges every piece of 16384 bytes and the end of
// every frame, and then answers with `answer` framed (when not empty).
struct FakeSat {
  std::vector<std::string> opened;  // port paths opened
  std::string sent;                 // every byte written
  std::string pending;              // bytes waiting to be read
  std::string answer;               // payload of the answer frame
  size_t unacknowledged = 0;        // bytes written since the last ACK
};
inline FakeSat g_sat;
inline int64_t g_ticks = 0;

inline std::string frame(const std::string& payload) {
  unsigned char sum = 0;
  for (unsigned char c : payload) sum = static_cast<unsigned char>(sum + c);
  if (sum == 0x03) sum = 0x04;
  return std::string(1, '\x02') + payload + static_cast<char>(sum) + '\x03';
}

// The text of the last frame sent, between STX and the checksum byte; "" when none was sent.
inline std::string last_command() {
  const std::string& s = g_sat.sent;
  const size_t stx = s.rfind('\x02');
  const size_t etx = stx == std::string::npos ? stx : s.find('\x03', stx);
  if (etx == std::string::npos || etx < stx + 2) return "";
  return s.substr(stx + 1, etx - stx - 2);  // the answer's ACK may follow the ETX
}

namespace hooks {
inline PlatHandle open(const char* path) {
  g_sat.opened.emplace_back(path);
  return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x5A7));
}
inline bool write(PlatHandle, const void* buf, uint32_t n, uint32_t* done) {
  g_sat.sent.append(static_cast<const char*>(buf), n);
  *done = n;
  g_sat.unacknowledged += n;
  const bool frame_end = n > 0 && static_cast<const char*>(buf)[n - 1] == '\x03';
  if (frame_end || g_sat.unacknowledged >= 16384) {  // each piece of 16384 bytes, and the last
    g_sat.pending += '\x06';
    g_sat.unacknowledged = 0;
  }
  if (frame_end && !g_sat.answer.empty()) g_sat.pending += frame(g_sat.answer);
  return true;
}
inline bool read(PlatHandle, void* buf, uint32_t n, uint32_t* done) {
  uint32_t k = static_cast<uint32_t>(std::min<size_t>(n, g_sat.pending.size()));
  std::memcpy(buf, g_sat.pending.data(), k);
  g_sat.pending.erase(0, k);
  *done = k;
  return true;
}
inline bool close(PlatHandle) { return true; }
inline bool frequency(int64_t* f) {
  *f = 1000;
  return true;
}
inline int64_t counter() { return g_ticks += 10; }
inline int64_t filetime() { return 132600000000000000LL + g_ticks * 10000; }
inline void no_sleep(uint32_t ms) { g_ticks += ms; }
// This program's own name for every named lock, so that test programs running at the same time
// do not wait for each other.
inline const std::string& own_lock_name() {
  static const std::string name =
      "tolvex unit lock " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return name;
}
inline const char* lock_name(const char*) { return own_lock_name().c_str(); }
}  // namespace hooks

// Fixed calendar time, a counter that runs 10 ms per reading, no real sleeping, a named lock of
// the program's own, no ports of the host, and the fake SAT on every serial port.
inline PlatHooks spine_hooks() {
  PlatHooks h = tolvex_test::fake_time_hooks();
  h.perf_frequency = hooks::frequency;
  h.perf_counter = hooks::counter;
  h.system_filetime = hooks::filetime;
  h.sleep = hooks::no_sleep;
  h.lock_name = hooks::lock_name;
  h.use_fake_ports = true;
  h.serial_open = hooks::open;
  h.serial_read = hooks::read;
  h.serial_write = hooks::write;
  h.serial_close = hooks::close;
  return h;
}

// The default SAT.ini with some lines replaced: each change names the start of a line of the
// default text ("LogMode=") and gives its new text ("LogMode=5"); "" removes the line.
inline std::string ini_with(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string text = TolvexIniDefaultText();
  for (const auto& c : changes) {
    size_t at = text.find(c.first);
    EXPECT_NE(at, std::string::npos) << c.first;
    if (at == std::string::npos) continue;
    size_t end = text.find('\n', at);
    if (c.second.empty())
      text.erase(at, end + 1 - at);
    else
      text.replace(at, end - at, c.second);
  }
  return text;
}

inline size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SpineTest : public tolvex_test::ScratchDir {
 protected:
  void SetUp() override {
    tolvex_test::ScratchDir::SetUp();
    std::memcpy(saved_, tRetCode98, sizeof saved_);
    gl_tSat = SatState{};
    g_sat = FakeSat{};
    g_ticks = 0;
    hooks_ = spine_hooks();
    plat_set_hooks(&hooks_);
  }
  void TearDown() override {
#if !defined(_WIN32)
    plat_remove((std::string(plat_lock_folder()) + "/" + hooks::own_lock_name()).c_str());
#endif
    std::memcpy(tRetCode98, saved_, sizeof saved_);
    gl_tSat = SatState{};
    tolvex_test::enable_logging('0');
    tolvex_test::ScratchDir::TearDown();
  }
  // Everything traced today (the fixed date) into SAT_api.log, in Log or in the folder itself,
  // with LF line ends whatever the platform's text mode made of them.
  std::string trace() const {
    return lf_only(tolvex_test::read_file(tolvex_test::join("Log", "20210315_SAT_api.log")) +
                   tolvex_test::read_file("20210315_SAT_api.log"));
  }
  static std::string lf_only(std::string text) {
    size_t at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
    return text;
  }
  PlatHooks hooks_;

 private:
  RetCode98 saved_[SAT_CMD_COUNT];
};

}  // namespace spine_test
