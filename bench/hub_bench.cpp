// SPDX-License-Identifier: MIT
// The shared SAT's cost: ConsultarSAT through tolvex-hub against the same call made locally, both
// against one tolvex-emulator on a pseudo-terminal, and 10 point-of-sale processes × 100 calls
// through one hub. The emulator and the hub are started by the benchmark in a scratch folder of
// its own (next to this program: build/<preset>/bin) and stopped at its end. Loopback only.
// A second hub drives two more emulators as two devices (a worker process each): the same 10 × 100
// calls on one of its devices, then spread over both (target: at least 1.8 times one device's rate).
//
//   build/release/bin/bench_hub [--benchmark_min_time=3] [--benchmark_format=json]
//
// TOLVEX_BENCH_HUB_CALLS sets the calls of each of the ten clients (default 100; scripts/bench.sh
// --quick makes a few).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tolvex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "state/buffer.h"
#include "api/remote.h"
#include "config/config.h"
#include "config/sat_ini.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kToken =
    "5b0e1c7d2a9f48e3b6c1d0a7f2e9b4c8d3a6f1e0b7c2d9a4f8e3b6c1d0a7f2e9";  // as --new-token makes them

std::string g_dir;
pid_t g_emulator = -1, g_hub = -1;
int g_port = 0;
// The hub of two devices (emulators on COM8 and COM9), one client token for each device.
pid_t g_fleet_emulators[2] = {-1, -1}, g_fleet_hub = -1;
int g_fleet_port = 0;
const char* const kDeviceTokens[2] = {"a1c3e5f7091b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f",
                                      "b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a6c8e0b2d4"};

std::string bin_dir() {
  char self[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string s(self, n > 0 ? static_cast<size_t>(n) : 0);
  return s.substr(0, s.rfind('/'));
}

// Starts `argv` with its output into `log`; waits until `log` holds `ready` (bounded).
pid_t start(const std::vector<std::string>& argv, const std::string& log, const std::string& ready) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    (void)out;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(ready) != std::string::npos) return pid;
    usleep(20000);
  }
  std::fprintf(stderr, "bench_hub: %s did not start\n", argv[0].c_str());
  std::exit(1);
}

// "tolvex-hub: pronto em http://127.0.0.1:PORT (...)" in a hub's output: the port it was given.
int ready_port(const std::string& log) {
  std::ifstream out(log);
  std::string line;
  while (std::getline(out, line))
    if (line.find("pronto em") != std::string::npos) return std::atoi(line.c_str() + line.find("127.0.0.1:") + 10);
  return 0;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string token_hash(const std::string& hub, const char* token = kToken) {
  const std::string cmd = "printf '%s\\n' '" + std::string(token) + "' | '" + hub + "' --hash-token";
  FILE* p = popen(cmd.c_str(), "r");
  char line[128] = {0};
  if (!p || !std::fgets(line, sizeof line, p)) std::exit(1);
  pclose(p);
  return std::string(line, 64);
}

// The scratch folder: the emulator on COM7, the hub in front of it, SAT.ini for the local calls.
// The bench's client is given every command by name ("*"), as a hub that grants none by default
// requires.
void set_up() {
  char tmpl[] = "/tmp/tolvex-bench-hub-XXXXXX";
  g_dir = mkdtemp(tmpl);
  const std::string bin = bin_dir();
  std::system(("mkdir -p '" + g_dir + "/com' '" + g_dir + "/hub' '" + g_dir + "/lock'").c_str());
  std::string ini = TolvexIniDefaultText();
  ini.replace(ini.find("SerialPortWindows=CNCA0"), 23, "SerialPortWindows=COM7");
  ini.replace(ini.find("Enable=0", ini.find("[SAT_EMULATOR]")), 8, "Enable=1");
  std::ofstream(g_dir + "/SAT.ini") << ini;
  std::ofstream(g_dir + "/hub/SAT.ini") << ini;
  setenv("TOLVEX_COM_DIR", (g_dir + "/com").c_str(), 1);
  setenv("TOLVEX_LOCK_DIR", (g_dir + "/lock").c_str(), 1);
  g_emulator = start({bin + "/tolvex-emulator", "--link", g_dir + "/com/com7"}, g_dir + "/emulator.out", "ready");
  std::ofstream(g_dir + "/hub.json") << "{\"escutar\":\"127.0.0.1\",\"porta\":0,\"pasta\":\"" << g_dir
                                     << "/hub\",\"fila_limite_ms\":60000,\"log_chamadas\":\"" << g_dir
                                     << "/calls.log\",\"clientes\":[{\"nome\":\"medicao\",\"token_sha256\":\""
                                     << token_hash(bin + "/tolvex-hub") << "\",\"comandos\":[\"*\"]}]}";
  g_hub = start({bin + "/tolvex-hub", "--config", g_dir + "/hub.json"}, g_dir + "/hub.out", "pronto");
  g_port = ready_port(g_dir + "/hub.out");

  std::system(("mkdir -p '" + g_dir + "/fleet'").c_str());
  std::ofstream(g_dir + "/fleet/SAT.ini") << ini;
  for (int d = 0; d < 2; ++d)
    g_fleet_emulators[d] = start({bin + "/tolvex-emulator", "--link", g_dir + "/com/com" + std::to_string(8 + d),
                                  "--serial", "90000010" + std::to_string(d + 1)},
                                 g_dir + "/emulator" + std::to_string(d + 1) + ".out", "ready");
  std::ofstream(g_dir + "/fleet.json")
      << "{\"escutar\":\"127.0.0.1\",\"porta\":0,\"pasta\":\"" << g_dir << "/fleet\",\"fila_limite_ms\":60000,"
      << "\"log_chamadas\":\"" << g_dir
      << "/fleet-calls.log\",\"saude_intervalo_ms\":0,\"saude_status_intervalo_ms\":0,"
      << "\"dispositivos\":[{\"nome\":\"sat-a\",\"porta\":\"COM8\"},{\"nome\":\"sat-b\",\"porta\":\"COM9\"}],"
      << "\"clientes\":[{\"nome\":\"caixa-a\",\"token_sha256\":\"" << token_hash(bin + "/tolvex-hub", kDeviceTokens[0])
      << "\",\"comandos\":[\"ConsultarSAT\"],\"dispositivo\":\"sat-a\"},{\"nome\":\"caixa-b\",\"token_sha256\":\""
      << token_hash(bin + "/tolvex-hub", kDeviceTokens[1])
      << "\",\"comandos\":[\"ConsultarSAT\"],\"dispositivo\":\"sat-b\"}]}";
  g_fleet_hub = start({bin + "/tolvex-hub", "--config", g_dir + "/fleet.json"}, g_dir + "/fleet.out", "pronto");
  g_fleet_port = ready_port(g_dir + "/fleet.out");
  if (chdir(g_dir.c_str()) != 0) std::exit(1);
  (void)VersaoDllTolvex();  // start-up, SAT.ini read once
}

void tear_down() {
  stop(g_hub);
  stop(g_emulator);
  stop(g_fleet_hub);
  for (pid_t e : g_fleet_emulators) stop(e);
  std::system(("rm -rf '" + g_dir + "'").c_str());
}

// The first benchmark that runs sets the scene up; it is taken down when the program ends.
void ensure_set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  set_up();
  std::atexit(tear_down);
}

// The remote mode on or off in this process (the configuration record, as a [HUB] section sets it).
// `port` and `token` name another hub and client than the benchmark's first.
void remote(bool on, int port = 0, const char* token = kToken) {
  gl_tHub = SatHubConfig{};
  if (!on) return;
  gl_tHub.bHubEnabled = 1;
  std::snprintf(gl_tHub.strHubUrl, sizeof gl_tHub.strHubUrl, "http://127.0.0.1:%d", port ? port : g_port);
  std::snprintf(gl_tHub.strHubToken, sizeof gl_tHub.strHubToken, "%s", token);
  gl_tHub.iHubTimeoutSec = 10;
}

int g_session = 1;

void consultar(benchmark::State& state) {
  const char* a = ConsultarSAT(g_session++ % 900000);
  if (std::strstr(a, "|08000|") == nullptr) state.SkipWithError(a);
}

void BM_ConsultarSAT_Local(benchmark::State& state) {
  ensure_set_up();
  remote(false);
  for (auto _ : state) consultar(state);
}
void BM_ConsultarSAT_Hub(benchmark::State& state) {
  ensure_set_up();
  remote(true);
  for (auto _ : state) consultar(state);
  remote(false);
}
// The hub's own cost without the device: VersaoDllTolvex answered by the hub's library.
void BM_HubRoundTrip_VersaoDllTolvex(benchmark::State& state) {
  ensure_set_up();
  remote(true);
  for (auto _ : state)
    if (HubCommunicate(gl_sSatPkt, "VersaoDllTolvex", {}, 1) < 0) state.SkipWithError(gl_sSatPkt);
  remote(false);
}
BENCHMARK(BM_HubRoundTrip_VersaoDllTolvex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsultarSAT_Local)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsultarSAT_Hub)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 point-of-sale processes × 100 ConsultarSAT through a hub at once: the wall time, the calls
// per second, and the latency of one call (median, 95th percentile, worst). `devices` 0: the first
// hub (one SAT in the hub itself); 1 or 2: the hub of two devices, every client on its first
// device, or half of them on each.
void ten_clients(benchmark::State& state, int devices) {
  ensure_set_up();
  const char* wanted = std::getenv("TOLVEX_BENCH_HUB_CALLS");
  const int clients = 10, calls = wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : 100;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::vector<int> pipes;
    std::vector<pid_t> kids;
    for (int c = 0; c < clients; ++c) {
      int fd[2];
      if (pipe(fd) != 0) std::exit(1);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fd[0]);
        if (devices == 0)
          remote(true);
        else
          remote(true, g_fleet_port, kDeviceTokens[devices == 2 ? c % 2 : 0]);
        for (int k = 0; k < calls; ++k) {
          const auto s = Clock::now();
          const char* a = ConsultarSAT((c + 1) * 10000 + k);
          double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
          if (std::strstr(a, "|08000|") == nullptr) ms = -1;
          (void)!write(fd[1], &ms, sizeof ms);
        }
        _exit(0);
      }
      close(fd[1]);
      pipes.push_back(fd[0]);
      kids.push_back(pid);
    }
    std::vector<double> lat;
    int failed = 0;
    for (int fd : pipes) {
      double ms = 0;
      while (read(fd, &ms, sizeof ms) == sizeof ms) (ms < 0 ? ++failed : (lat.push_back(ms), 0));
      close(fd);
    }
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(wall);
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) { return lat.empty() ? 0.0 : lat[std::min(lat.size() - 1, size_t(p * lat.size()))]; };
    state.counters["calls_per_s"] = lat.size() / wall;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["max_ms"] = lat.empty() ? 0 : lat.back();
    state.counters["failed"] = failed;
    if (failed) state.SkipWithError("calls failed");
  }
}
void BM_TenClientsHundredCallsEach(benchmark::State& state) { ten_clients(state, 0); }
void BM_TenClientsHundredCallsEach_OneOfTwoDevices(benchmark::State& state) { ten_clients(state, 1); }
void BM_TenClientsHundredCallsEach_TwoDevices(benchmark::State& state) { ten_clients(state, 2); }
BENCHMARK(BM_TenClientsHundredCallsEach)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_TenClientsHundredCallsEach_OneOfTwoDevices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_TenClientsHundredCallsEach_TwoDevices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
