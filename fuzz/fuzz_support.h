// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: a fixed clock for the log file names, the trace log turned on
// into a scratch folder whose day files are links to /dev/null (every record is composed in full;
// the library writes through no link, so its write stops at the open and nothing piles up), and a
// cursor over the fuzz input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace fuzz_support {

inline constexpr const char* kLogDir = "fuzzlog";

inline void fixed_time(PlatTime* t) { *t = PlatTime{2024, 5, 17, 12, 34, 56, 789}; }

// Hooks with the fixed clock; the caller may add its own members before installing them.
inline PlatHooks time_hooks() {
  PlatHooks h{};
  h.utc_now = fixed_time;
  h.local_now = fixed_time;
  return h;
}

// Installs the fixed clock alone (the start of most targets).
inline void install_time_hooks() {
  static const PlatHooks hooks = time_hooks();
  plat_set_hooks(&hooks);
}

// A heap copy of `s` followed by `zeros` zero bytes and nothing more, so that the address
// sanitizer sees any read or write past them.
inline std::unique_ptr<char[]> terminated(const std::string& s, size_t zeros = 1) {
  std::unique_ptr<char[]> p(new char[s.size() + zeros]);
  std::memcpy(p.get(), s.data(), s.size());
  std::memset(p.get() + s.size(), 0, zeros);
  return p;
}

// The trace log on at `mode` (0 off, 1 error only, 31 everything) into the scratch folder. The
// day files of the trace log names are links to /dev/null, made once. Needs the fixed clock.
// The day file `name` of the scratch folder as a link to /dev/null.
inline void null_day_file(const char* name) {
  plat_mkdir(kLogDir);
  PlatTime t;
  fixed_time(&t);
  char path[512];
  std::snprintf(path, sizeof path, "%s/%04d%02d%02d_%s", kLogDir, t.year, t.month, t.day, name);
  std::remove(path);
  if (symlink("/dev/null", path) != 0) std::perror(path);
}

inline void trace_log(int mode) {
  static bool made = false;
  if (!made) {
    made = true;
    null_day_file("SAT_api.log");
    null_day_file("kvl_utils.log");
  }
  std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", kLogDir);
  std::snprintf(tLog.strLogFileName, sizeof tLog.strLogFileName, "%s", "SAT_api.log");
  tLog.iLogFileMaxSize = KVL_DEFAULT_LOG_MAX_SIZE;
  tLog.ucLogMode = static_cast<unsigned char>(mode);
  bErrorLogsEnabled = mode == 1;
  bWarningLogsEnabled = bInfoLogsEnabled = bTraceLogsEnabled = 0;
  bDebugLogsEnabled = mode == 31;
  pKvlUtilsLogFile = "kvl_utils.log";
}

// Reads the fuzz input front to back; past its end every read gives zeros or nothing.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  // Up to the next `sep` (taken off) or the end.
  std::string until(char sep) {
    const void* at = std::memchr(p_, sep, n_);
    const size_t len = at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - p_) : n_;
    std::string s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    n_ -= len;
    if (at) byte();
    return s;
  }
  std::string rest() { return until_end(); }
  size_t left() const { return n_; }

 private:
  std::string until_end() {
    std::string s(reinterpret_cast<const char*>(p_), n_);
    p_ += n_;
    n_ = 0;
    return s;
  }
  const uint8_t* p_;
  size_t n_;
};

}  // namespace fuzz_support
