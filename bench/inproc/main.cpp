// SPDX-License-Identifier: MIT
// tolvex-bench-inproc: the library's own work, in process, without the wire's time. Frames move
// through the test seam (a fake port that takes everything at once and acknowledges each piece);
// the logs go to the folder Log of the current directory.
//
//   tolvex-bench-inproc [--quick]
//
// Prints "name value" lines (milliseconds, the median of several runs); scripts/bench.sh puts
// them into the table.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tolvex.h>

#include "state/buffer.h"
#include "api/startup.h"
#include "state/state.h"
#include "config/config.h"
#include "kvl_sat_utils/frame.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "log/protocol_log.h"
#include "link/receive.h"
#include "link/transmit.h"
#include "platform/platform.h"

namespace {
constexpr int kBig = GL_DEF_MAX_SAT_PKT_SIZE - 64;  // a 10 MiB frame that fits every buffer
constexpr int kMiB = 1 << 20;

std::string g_pending;  // bytes the fake device has for the library
size_t g_read_at = 0;
size_t g_unacked = 0;

PlatHandle fake_open(const char*) { return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x5A7)); }
bool fake_write(PlatHandle, const void* buf, uint32_t n, uint32_t* done) {
  *done = n;
  g_unacked += n;
  if (g_unacked >= SAT_PIECE_SIZE || (n && static_cast<const char*>(buf)[n - 1] == SAT_ETX)) {
    g_pending += static_cast<char>(SAT_ACK);
    g_unacked = 0;
  }
  return true;
}
bool fake_read(PlatHandle, void* buf, uint32_t n, uint32_t* done) {
  size_t k = std::min<size_t>(n, g_pending.size() - g_read_at);
  std::memcpy(buf, g_pending.data() + g_read_at, k);
  g_read_at += k;
  if (g_read_at == g_pending.size()) {
    g_pending.clear();
    g_read_at = 0;
  }
  *done = static_cast<uint32_t>(k);
  return true;
}
bool fake_close(PlatHandle) { return true; }
void no_sleep(uint32_t) {}

// The [LOG] settings of a LogMode, logging into Log; the protocol log opened when it is on.
void set_log_mode(char mode) {
  plat_fd_close(gl_iFd);
  gl_iFd = 0;
  tLog = LogSettings{};
  std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", "Log");
  tLog.iLogFileMaxSize = 1300000;
  pKvlUtilsLogFile = pApiLogFileName;
  KVL_ApplyLogMode(mode);
  CreateSAT_ProtLogFile();
}

std::string answer_frame(size_t length) {
  std::string f(1, static_cast<char>(SAT_STX));
  f += "ConsultarSAT|000001|08000|";
  f.append(length - 3 - (f.size() - 1), 'A');
  unsigned char sum = 0;
  for (size_t i = 1; i < f.size(); ++i) sum = static_cast<unsigned char>(sum + f[i]);
  f += static_cast<char>(SAT_API_CksRule(sum));
  f += static_cast<char>(SAT_ETX);
  return f;
}

double ms_of(const std::function<void()>& body, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    body();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void put(const std::string& name, double v) { std::printf("%s %.4f\n", name.c_str(), v); }

void fail(const char* what) {
  std::fprintf(stderr, "tolvex-bench-inproc: %s\n", what);
  std::exit(1);
}

int g_runs_big = 15, g_runs_small = 2000;

void bench_frames() {
  std::string frame = answer_frame(kBig);
  std::vector<char> copy(frame.begin(), frame.end());
  copy.push_back('\0');
  set_log_mode('1');
  put("cks_10mib_ms", ms_of(
                          [&] {
                            volatile unsigned char c =
                                SAT_API_CalcCkeckSum(reinterpret_cast<unsigned char*>(copy.data()), kBig - 2);
                            (void)c;
                          },
                          g_runs_big));
  put("walk_rsp_10mib_ms", ms_of([&] { SAT_API_RspPktParcer(copy.data(), kBig); }, g_runs_big));
  put("walk_cmd_10mib_ms", ms_of([&] { SAT_API_CmdPktParcer(copy.data(), kBig); }, g_runs_big));
}

void bench_link() {
  PlatHooks h = {};
  h.serial_open = fake_open;
  h.serial_read = fake_read;
  h.serial_write = fake_write;
  h.serial_close = fake_close;
  h.sleep = no_sleep;
  plat_set_hooks(&h);
  PlatHandle port = fake_open("");
  for (char mode : {'0', '1', '5'}) {
    set_log_mode(mode);
    for (int size : {kMiB, kBig}) {
      const std::string tag = std::string(size == kMiB ? "1mib" : "10mib") + "_logmode" + mode;
      const std::string frame = answer_frame(static_cast<size_t>(size));
      const int runs = mode == '5' ? 3 : g_runs_big;
      put("rx_" + tag + "_ms", ms_of(
                                   [&] {
                                     g_pending = frame;
                                     g_read_at = 0;
                                     if (cSerialReadBufW(gl_sSatPkt, GL_DEF_MAX_SAT_PKT_SIZE, &port, 10) != size - 1)
                                       fail("reception failed");
                                   },
                                   runs));
      put("tx_" + tag + "_ms", ms_of(
                                   [&] {
                                     const int length = size - 1;  // the text; the frame gains the CKS
                                     gl_sSatPkt[0] = SAT_STX;
                                     std::memset(gl_sSatPkt + 1, 'C', static_cast<size_t>(length - 2));
                                     gl_sSatPkt[length - 1] = SAT_ETX;
                                     gl_sSatPkt[length] = '\0';
                                     gl_sSatPkt[length + 1] = '\0';
                                     SAT_PktNoteWritten(static_cast<size_t>(length) + 2);
                                     if (cSerialWriteBufW(gl_sSatPkt, length, &port) != size) fail("send failed");
                                     g_pending.clear();
                                     g_read_at = 0;
                                   },
                                   runs));
    }
  }
  plat_set_hooks(nullptr);
}

void bench_config_and_trace() {
  VersaoDllTolvex();  // writes SAT.ini when missing and initialises the state
  put("config_load_ms", ms_of(
                            [] {
                              UpdateTolvexConfiguration();
                              KVL_SetIniFileLogMode(pApiLogFileName, "SAT.ini");
                            },
                            g_runs_small / 10));
  // A reload: the file's modification time moves on before every call.
  time_t stamp = 1000000000;
  put("config_reload_ms", ms_of(
                              [&] {
                                struct utimbuf u = {stamp, stamp};
                                ++stamp;
                                utime("SAT.ini", &u);
                                init_global_sat_struct();
                              },
                              g_runs_small / 10));
  put("config_unchanged_ms", ms_of([] { init_global_sat_struct(); }, g_runs_small));
  set_log_mode('1');
  put("trace_gated_us", 1000 * ms_of(
                                   [] {
                                     TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]OK\n",
                                                  __LINE__, __FILE__, __func__, 0);
                                   },
                                   g_runs_small));
  put("trace_written_us", 1000 * ms_of(
                                     [] {
                                       TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]OK\n",
                                                    __LINE__, __FILE__, __func__, 0);
                                     },
                                     g_runs_small));
  put("version_us", 1000 * ms_of([] { VersaoDllTolvex(); }, g_runs_small));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    g_runs_big = 1;
    g_runs_small = 20;
  }
  bench_config_and_trace();
  bench_frames();
  bench_link();
  return 0;
}
