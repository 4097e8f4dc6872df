// SPDX-License-Identifier: MIT
// tolvex-bench-e2e: the library against a SAT on a serial port (tolvex-emulator on a pseudo-terminal,
// natively or under Wine), each figure beside the same exchange made by a raw client written here:
// the protocol's pieces, its 1 ms pause after each write, its ACKs and the 2 ms pause at the port's
// close, and nothing else (no configuration, no logs, no lock, no port search).
//
//   tolvex-bench-e2e setup LOGMODE          SAT.ini of the current folder: emulator on COM7, LogMode
//   tolvex-bench-e2e small N                N ConsultarSAT calls, then N raw exchanges
//   tolvex-bench-e2e calls N                N ConsultarSAT calls and nothing else (system calls
//                                           and Wine server requests per call are counted on it)
//   tolvex-bench-e2e rawcalls N             N raw exchanges and nothing else (the same counts)
//   tolvex-bench-e2e pause MS N             the median of N pauses of MS ms, as the library makes them
//   tolvex-bench-e2e ports N                the median of N walks of the system's port list (Windows)
//   tolvex-bench-e2e answer K               K calls whose answer is the emulator's large frame
//   tolvex-bench-e2e command BYTES K        K EnviarDadosVenda of a frame of BYTES bytes
//   tolvex-bench-e2e wait                   one call that the device answers after 10 s
//   tolvex-bench-e2e peak lib|raw small|answer   peak memory of a process that makes one call
//
// Each run prints "name value" lines; scripts/bench.sh puts them into the table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port.h"

#ifdef _WIN32
#include <windows.h>
#if defined(TOLVEX_USE_CDECL)
#define LIBCALL __cdecl
#else
#define LIBCALL __stdcall
#endif
#else
#include <dlfcn.h>
#define LIBCALL
#endif

namespace {
using bench::now_us;
constexpr size_t kPiece = 16384;
constexpr char STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
const char* const kCom = "COM7";

// ------------------------------------------------------------------ the library, loaded as shipped
using Fn0 = char*(LIBCALL*)();
using FnSession = char*(LIBCALL*)(int);
using FnSale = char*(LIBCALL*)(int, const char*, const char*);
struct Library {
  Fn0 version = nullptr;
  FnSession consultar = nullptr;
  FnSale venda = nullptr;
};

Library load_library() {
  Library lib;
#ifdef _WIN32
  HMODULE m = LoadLibraryA("TOLVEX.dll");
  if (m) {
    lib.version = reinterpret_cast<Fn0>(reinterpret_cast<void*>(GetProcAddress(m, "VersaoDllTolvex")));
    lib.consultar = reinterpret_cast<FnSession>(reinterpret_cast<void*>(GetProcAddress(m, "ConsultarSAT")));
    lib.venda = reinterpret_cast<FnSale>(reinterpret_cast<void*>(GetProcAddress(m, "EnviarDadosVenda")));
  }
#else
  const char* path = std::getenv("TOLVEX_BENCH_LIB");
  void* m = dlopen(path ? path : "libtolvex.so", RTLD_NOW);
  if (m) {
    lib.version = reinterpret_cast<Fn0>(dlsym(m, "VersaoDllTolvex"));
    lib.consultar = reinterpret_cast<FnSession>(dlsym(m, "ConsultarSAT"));
    lib.venda = reinterpret_cast<FnSale>(dlsym(m, "EnviarDadosVenda"));
  }
#endif
  if (!lib.version || !lib.consultar || !lib.venda) {
    std::fprintf(stderr, "tolvex-bench-e2e: biblioteca não carregada\n");
    std::exit(1);
  }
  return lib;
}

bool answer_ok(const char* text) { return text && std::strncmp(text, "SAT Erro[", 9) != 0 && text[0] != '\0'; }

// ------------------------------------------------------------------ the raw client
std::string frame_of(const std::string& payload) {
  unsigned char sum = 0;
  for (unsigned char c : payload) sum = static_cast<unsigned char>(sum + c);
  if (sum == 0x03) sum = 0x04;
  return std::string(1, STX) + payload + static_cast<char>(sum) + ETX;
}

// ACK (1), NAK (0) or nothing within 2000 ms (-1); other bytes are skipped.
int raw_wait_ack(bench::RawPort& port) {
  const int64_t until = now_us() + 2000 * 1000;
  for (;;) {
    const int64_t left = (until - now_us()) / 1000;
    if (left <= 0) return -1;
    char c = 0;
    long r = port.read_some(&c, 1, static_cast<int>(left));
    if (r < 0) return -1;
    if (r == 1 && c == ACK) return 1;
    if (r == 1 && c == NAK) return 0;
  }
}

bool raw_send(bench::RawPort& port, const std::string& frame) {
  for (size_t at = 0; at < frame.size(); at += kPiece) {
    const size_t n = std::min(kPiece, frame.size() - at);
    if (!port.write_all(frame.data() + at, n)) return false;
    bench::sleep_ms(1);
    if (raw_wait_ack(port) != 1) return false;
  }
  return true;
}

// Receives one answer frame into `buf`, with an ACK after each full piece and at the end.
long raw_receive(bench::RawPort& port, std::vector<char>& buf, int first_ms) {
  size_t pos = 0;
  unsigned char sum = 0;
  int wait = first_ms;
  for (;;) {
    const size_t piece_end = (pos / kPiece + 1) * kPiece;
    if (buf.size() < piece_end) buf.resize(piece_end);
    long r = port.read_some(buf.data() + pos, piece_end - pos, wait);
    if (r <= 0) return -1;
    wait = 100;
    for (long i = 0; i < r; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[pos + static_cast<size_t>(i)]);
      if (c != ETX || pos + static_cast<size_t>(i) == 0) {
        if (pos + static_cast<size_t>(i) > 0) sum = static_cast<unsigned char>(sum + c);
        continue;
      }
      const size_t len = pos + static_cast<size_t>(i) + 1;
      const unsigned char cks = static_cast<unsigned char>(buf[len - 2]);
      unsigned char s = static_cast<unsigned char>(sum - cks);
      if (s == 0x03) s = 0x04;
      const char reply = s == cks ? ACK : NAK;
      port.write_all(&reply, 1);
      return s == cks ? static_cast<long>(len) : -1;
    }
    pos += static_cast<size_t>(r);
    if (pos % kPiece == 0) {
      const char a = ACK;
      port.write_all(&a, 1);
    }
  }
}

// One exchange as the library makes it: open, send, receive, close and its 2 ms pause.
long raw_call(const std::string& frame, std::vector<char>& buf, int first_ms) {
  bench::RawPort port;
  if (!port.open(kCom)) return -1;
  long len = raw_send(port, frame) ? raw_receive(port, buf, first_ms) : -1;
  port.close();
  bench::sleep_ms(2);
  return len;
}

// ------------------------------------------------------------------ figures
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}
void put(const char* name, double v) { std::printf("%s %.4f\n", name, v); }

// Bytes of the trace files and the protocol-log files in the folder Log.
void log_bytes(int64_t* trace, int64_t* protocol) {
  *trace = *protocol = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("Log", ec)) {
    const std::string name = e.path().filename().string();
    const int64_t size = static_cast<int64_t>(e.file_size(ec));
    if (name.find("SAT_api.log") != std::string::npos) *trace += size;
    if (name.find("ProtocolLog") != std::string::npos) *protocol += size;
  }
}

std::string sale_data(size_t frame_bytes) {
  // "EnviarDadosVenda|000001|code|" + data + CKS + ETX + STX make the frame.
  const std::string head = "EnviarDadosVenda|000001|123456789|";
  const size_t data = frame_bytes - head.size() - 3;
  return std::string(data, 'V');
}

int run_setup(int log_mode) {
  Library lib = load_library();
  lib.version();  // writes the default SAT.ini
  std::ifstream in("SAT.ini", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str(), out, section, line;
  std::istringstream lines(text);
  while (std::getline(lines, line)) {
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    const std::string eol = line.size() != bare.size() ? "\r\n" : "\n";
    if (!bare.empty() && bare[0] == '[') section = bare;
    if (bare.rfind("LogMode=", 0) == 0) bare = "LogMode=" + std::to_string(log_mode);
    if (section == "[SAT_EMULATOR]" && bare.rfind("Enable=", 0) == 0) bare = "Enable=1";
    if (section == "[SAT_EMULATOR]" && bare.rfind("SerialPortWindows=", 0) == 0)
      bare = std::string("SerialPortWindows=") + kCom;
    out += bare + eol;
  }
  std::ofstream("SAT.ini", std::ios::binary | std::ios::trunc) << out;
  return 0;
}

// One call through the library: its time and CPU time in ms.
template <typename Call>
void lib_call(Call call, double* ms, double* cpu_ms) {
  const int64_t c0 = bench::cpu_us(), t0 = now_us();
  const char* text = call();
  const int64_t t1 = now_us(), c1 = bench::cpu_us();
  if (!answer_ok(text)) {
    std::fprintf(stderr, "tolvex-bench-e2e: resposta [%.200s]\n", text ? text : "(null)");
    std::exit(1);
  }
  *ms = static_cast<double>(t1 - t0) / 1000.0;
  *cpu_ms = static_cast<double>(c1 - c0) / 1000.0;
}

// One raw exchange: its time and CPU time in ms; the answer frame's length.
long raw_exchange(const std::string& frame, std::vector<char>& buf, int first_ms, double* ms, double* cpu_ms) {
  const int64_t c0 = bench::cpu_us(), t0 = now_us();
  const long len = raw_call(frame, buf, first_ms);
  *ms = static_cast<double>(now_us() - t0) / 1000.0;
  *cpu_ms = static_cast<double>(bench::cpu_us() - c0) / 1000.0;
  if (len < 0) {
    std::fprintf(stderr, "tolvex-bench-e2e: troca direta falhou\n");
    std::exit(1);
  }
  return len;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// The library's calls and the raw exchanges take turns, so that both meet the same machine.
int run_small(int n) {
  Library lib = load_library();
  const std::string frame = frame_of("ConsultarSAT|000001");
  std::vector<double> t, cpu, r, rcpu;
  std::vector<char> buf;
  for (int i = 0; i < n; ++i) {
    double ms = 0, c = 0;
    lib_call([&] { return lib.consultar(i + 1); }, &ms, &c);
    t.push_back(ms);
    cpu.push_back(c);
    raw_exchange(frame, buf, 10000, &ms, &c);
    r.push_back(ms);
    rcpu.push_back(c);
  }
  const std::vector<double> later(t.begin() + 1, t.end()), later_cpu(cpu.begin() + 1, cpu.end());
  put("lib_median_ms", median(t));
  put("lib_p99_ms", percentile(t, 0.99));
  put("lib_first_ms", t[0]);
  put("lib_later_median_ms", median(later));
  put("lib_cpu_ms", mean(later_cpu));
  put("raw_median_ms", median(r));
  put("raw_p99_ms", percentile(r, 0.99));
  put("raw_first_ms", r[0]);
  put("raw_cpu_ms", mean(rcpu));
  return 0;
}

// Large frames: K calls through the library taking turns with K raw exchanges; MB/s of the frame.
int run_large(bool answer, size_t frame_bytes, int k) {
  Library lib = load_library();
  lib.version();  // start-up and configuration done before the measured calls
  const std::string data = answer ? std::string() : sale_data(frame_bytes);
  const std::string frame =
      answer ? frame_of("ConsultarSAT|000001") : frame_of("EnviarDadosVenda|000001|123456789|" + data);
  std::vector<double> t, r;
  std::vector<char> buf;
  int64_t tr = 0, pr = 0;
  long len = 0;
  for (int i = 0; i < k; ++i) {
    int64_t tr0 = 0, pr0 = 0, tr1 = 0, pr1 = 0;
    double ms = 0, c = 0;
    log_bytes(&tr0, &pr0);
    lib_call([&] { return answer ? lib.consultar(i + 1) : lib.venda(i + 1, "123456789", data.c_str()); }, &ms, &c);
    log_bytes(&tr1, &pr1);
    tr += tr1 - tr0;
    pr += pr1 - pr0;
    t.push_back(ms);
    len = raw_exchange(frame, buf, 10000, &ms, &c);
    r.push_back(ms);
  }
  const double bytes = answer ? static_cast<double>(len) : static_cast<double>(frame.size());
  put("frame_bytes", bytes);
  put("lib_mbps", bytes / 1e6 / (median(t) / 1000.0));
  put("raw_mbps", bytes / 1e6 / (median(r) / 1000.0));
  put("trace_per_byte", static_cast<double>(tr) / k / bytes);
  put("protocol_per_byte", static_cast<double>(pr) / k / bytes);
  return 0;
}

// Only library calls, after one call that does the start-up: what a tracer sees beyond the
// program's own start is N calls' worth.
int run_calls(int n) {
  Library lib = load_library();
  for (int i = 0; i < n; ++i)
    if (!answer_ok(lib.consultar(i + 1))) return 1;
  return 0;
}

int run_raw_calls(int n) {
  const std::string frame = frame_of("ConsultarSAT|000001");
  std::vector<char> buf;
  for (int i = 0; i < n; ++i)
    if (raw_call(frame, buf, 10000) < 0) return 1;
  return 0;
}

// How long a pause of `ms` takes on this machine (Sleep, or nanosleep natively): the protocol's
// floor is made of these.
int run_pause(int ms, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const int64_t t0 = now_us();
    bench::sleep_ms(ms);
    t.push_back(static_cast<double>(now_us() - t0) / 1000.0);
  }
  put("pause_ms", median(t));
  return 0;
}

int run_ports(int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const int64_t t0 = now_us();
    if (bench::list_ports_once() < 0) return 0;  // no such list here: no figure
    t.push_back(static_cast<double>(now_us() - t0) / 1000.0);
  }
  put("ports_ms", median(t));
  return 0;
}

int run_wait() {
  Library lib = load_library();
  lib.version();
  double ms = 0, c = 0;
  lib_call([&] { return lib.consultar(1); }, &ms, &c);
  put("lib_wait_cpu_ms", c);
  put("lib_wait_ms", ms);
  std::vector<char> buf;
  raw_exchange(frame_of("ConsultarSAT|000001"), buf, 20000, &ms, &c);
  put("raw_wait_cpu_ms", c);
  put("raw_wait_ms", ms);
  return 0;
}

int run_peak(bool lib_side, bool answer) {
  if (lib_side) {
    Library lib = load_library();
    const int64_t before = bench::peak_kib();
    const char* text = lib.consultar(1);
    if (!answer_ok(text)) return 1;
    put("loaded_kib", static_cast<double>(before));
  } else {
    std::vector<char> buf;
    if (raw_call(frame_of("ConsultarSAT|000001"), buf, 10000) < 0) return 1;
  }
  put("peak_kib", static_cast<double>(bench::peak_kib()));
  (void)answer;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  auto arg = [&](int i, long dflt) { return argc > i ? std::atol(argv[i]) : dflt; };
  if (what == "setup") return run_setup(static_cast<int>(arg(2, 1)));
  if (what == "small") return run_small(static_cast<int>(arg(2, 200)));
  if (what == "answer") return run_large(true, 0, static_cast<int>(arg(2, 3)));
  if (what == "command")
    return run_large(false, static_cast<size_t>(arg(2, 10 * 1024 * 1024)), static_cast<int>(arg(3, 3)));
  if (what == "calls") return run_calls(static_cast<int>(arg(2, 10)));
  if (what == "rawcalls") return run_raw_calls(static_cast<int>(arg(2, 10)));
  if (what == "pause") return run_pause(static_cast<int>(arg(2, 1)), static_cast<int>(arg(3, 200)));
  if (what == "ports") return run_ports(static_cast<int>(arg(2, 50)));
  if (what == "wait") return run_wait();
  if (what == "peak" && argc > 3)
    return run_peak(std::strcmp(argv[2], "lib") == 0, std::strcmp(argv[3], "answer") == 0);
  std::fprintf(stderr, "uso: tolvex-bench-e2e setup|small|calls|rawcalls|pause|ports|answer|command|wait|peak ...\n");
  return 2;
}
