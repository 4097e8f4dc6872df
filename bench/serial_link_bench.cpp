// Cost of moving a large frame through the link in-process (a fake port that takes everything at
// once and acknowledges each piece): the library's own work per byte, without the wire's time.
// Run with the trace log at error level (the default) and at info level, where the per-piece
// trace texts are composed and written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/commands.h"
#include "link/receive.h"
#include "link/transmit.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {
std::string g_pending;  // bytes the fake device has for the library
size_t g_read_at = 0;
size_t g_unacked = 0;
int64_t g_ticks = 0;

PlatHandle fake_open(const char*) { return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x5A7)); }
bool fake_write(PlatHandle, const void* buf, uint32_t n, uint32_t* done) {
  *done = n;
  g_unacked += n;
  if (g_unacked >= 16384 || (n && static_cast<const char*>(buf)[n - 1] == '\x03')) {
    g_pending += '\x06';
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
int64_t fake_counter() { return g_ticks += 1000; }  // 1 us per reading
void no_sleep(uint32_t) {}

PlatHooks hooks() {
  PlatHooks h = {};
  h.serial_open = fake_open;
  h.serial_read = fake_read;
  h.serial_write = fake_write;
  h.serial_close = fake_close;
  h.perf_counter = fake_counter;
  h.sleep = no_sleep;
  return h;
}

void set_log_level(int mode) {  // 1 error, 7 info; into a scratch folder of the benchmark's own
  tLog = LogSettings{};
  std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", "bench_log");
  tLog.ucLogMode = 0;  // keeps the protocol log closed: this measures the link and the trace
  bErrorLogsEnabled = mode == 1;
  bInfoLogsEnabled = mode == 7;
}

std::string answer_frame(size_t length) {
  std::string f(1, '\x02');
  f.append(length - 3, 'A');
  unsigned char sum = 0;
  for (size_t i = 1; i < f.size(); ++i) sum = static_cast<unsigned char>(sum + f[i]);
  f += static_cast<char>(sum == 3 ? 4 : sum);
  f += '\x03';
  return f;
}

void BM_SendFrame(benchmark::State& state) {
  const PlatHooks h = hooks();
  plat_set_hooks(&h);
  set_log_level(static_cast<int>(state.range(1)));
  const int length = static_cast<int>(state.range(0));
  PlatHandle port = fake_open("");
  for (auto _ : state) {
    gl_sSatPkt[0] = '\x02';
    std::memset(gl_sSatPkt + 1, 'C', static_cast<size_t>(length - 2));
    gl_sSatPkt[length - 1] = '\x03';
    gl_sSatPkt[length] = '\0';
    gl_sSatPkt[length + 1] = '\0';
    int rc = cSerialWriteBufW(gl_sSatPkt, length, &port);
    if (rc != length + 1) state.SkipWithError("send failed");
    g_pending.clear();
    g_read_at = 0;
  }
  state.SetBytesProcessed(state.iterations() * length);
  plat_set_hooks(nullptr);
}
BENCHMARK(BM_SendFrame)
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 7})
    ->Args({GL_DEF_MAX_SAT_PKT_SIZE - 2, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ReceiveFrame(benchmark::State& state) {
  const PlatHooks h = hooks();
  plat_set_hooks(&h);
  set_log_level(static_cast<int>(state.range(1)));
  const std::string frame = answer_frame(static_cast<size_t>(state.range(0)));
  PlatHandle port = fake_open("");
  for (auto _ : state) {
    g_pending = frame;
    g_read_at = 0;
    int rc = cSerialReadBufW(gl_sSatPkt, GL_DEF_MAX_SAT_PKT_SIZE, &port, 10);
    if (rc != static_cast<int>(frame.size()) - 1) state.SkipWithError("reception failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
  plat_set_hooks(nullptr);
}
BENCHMARK(BM_ReceiveFrame)
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 7})
    ->Args({GL_DEF_MAX_SAT_PKT_SIZE - 1, 1})
    ->Unit(benchmark::kMillisecond);
}  // namespace
