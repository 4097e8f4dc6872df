// SPDX-License-Identifier: MIT
// A device's worker process and the pipe between it and the hub. Each message is a 32-bit length
// (little-endian) and that many bytes: a call is the raw flag, the command's name and its
// arguments; an answer is its outcome, the answer text and its Base64.
#include "device_worker.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "api/tool_interface.h"

namespace {

#ifndef _WIN32
// The largest message either side accepts: a command frame's text as Base64, and some.
const uint32_t kMaxMessage = 64u << 20;

void put_u32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) *out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_text(std::string* out, const std::string& s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  *out += s;
}

// Reads the fields of a message in order; every read checks what is left.
struct Reader {
  const std::string& m;
  size_t at = 0;
  bool ok = true;
  uint32_t u32() {
    if (m.size() - at < 4) return ok = false, 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(m[at + i])) << (8 * i);
    at += 4;
    return v;
  }
  std::string text() {
    const uint32_t n = u32();
    if (!ok || m.size() - at < n) return ok = false, std::string();
    std::string s = m.substr(at, n);
    at += n;
    return s;
  }
};

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool send_message(int fd, const std::string& body) {
  std::string m;
  put_text(&m, body);
  return write_all(fd, m);
}

bool read_message(int fd, std::string* body) {
  char head[4];
  if (!read_all(fd, head, 4)) return false;
  std::string h(head, 4);
  Reader r{h};
  const uint32_t n = r.u32();
  if (n > kMaxMessage) return false;
  body->assign(n, '\0');
  return n == 0 || read_all(fd, &(*body)[0], n);
}
#endif

}  // namespace

std::string device_ini(const std::string& hub_ini, const std::string& port) {
  std::istringstream in(hub_ini);
  std::string out, line, section;
  bool fixed = false, seen_emulator = false;
  const auto close_section = [&] {
    if (section == "SERIAL_PORT_CONFIG" && !fixed) out += "FixarPorta=" + port + "\n", fixed = true;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      close_section();
      section = line.substr(1, line.find(']') - 1);
      seen_emulator = seen_emulator || section == "SAT_EMULATOR";
      out += line + "\n";
      continue;
    }
    const std::string key = line.substr(0, line.find('='));
    if (section == "SAT_EMULATOR" && key == "Enable") line = "Enable=1";
    if (section == "SAT_EMULATOR" && key == "SerialPortWindows") line = "SerialPortWindows=" + port;
    if (section == "SERIAL_PORT_CONFIG" && key == "FixarPorta") continue;
    out += line + "\n";
  }
  close_section();
  if (!fixed) out += "\n[SERIAL_PORT_CONFIG]\nFixarPorta=" + port + "\n";
  if (!seen_emulator) out += "\n[SAT_EMULATOR]\nEnable=1\nSerialPortWindows=" + port + "\n";
  return out;
}

WorkerReply device_serve_here(const HubCommand& cmd, std::vector<HubArg>* args, bool raw) {
  WorkerReply reply;
  reply.answer = hub_decode_args(cmd, args);
  if (!reply.answer.empty()) {
    reply.outcome = WorkerReply::BadArguments;
    return reply;
  }
  reply.outcome = WorkerReply::Answered;
  reply.answer = hub_invoke(cmd, *args);
  if (!raw) reply.base64 = hub_base64(reply.answer);
  return reply;
}

DeviceWorker::DeviceWorker(HubDevice device, std::string folder, std::string hub_ini)
    : device_(std::move(device)), folder_(std::move(folder)), hub_ini_(std::move(hub_ini)) {}

DeviceWorker::~DeviceWorker() { stop(); }

long DeviceWorker::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pid_;
}

int DeviceWorker::restarts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return restarts_;
}

#ifdef _WIN32

std::string DeviceWorker::start() { return "vários dispositivos num hub ainda não são atendidos pelo tolvex-hub.exe"; }
WorkerReply DeviceWorker::call(const HubCommand&, const std::vector<HubArg>&, bool) {
  WorkerReply reply;
  reply.outcome = WorkerReply::NotSent;
  return reply;
}
void DeviceWorker::stop() {}
bool DeviceWorker::spawn() { return false; }
void DeviceWorker::reap(bool) {}
long DeviceWorker::release() { return -1; }
int device_worker_main(const std::string&) { return 2; }

#else

std::string DeviceWorker::start() {
  ::mkdir(folder_.c_str(), 0750);
  {
    std::ofstream ini(folder_ + "/SAT.ini", std::ios::binary | std::ios::trunc);
    ini << device_ini(hub_ini_, device_.port);
    if (!ini) return "não foi possível gravar " + folder_ + "/SAT.ini";
  }
  if (!spawn())
    return "não foi possível iniciar o processo do dispositivo " + device_.name + ": " + std::strerror(errno);
  return std::string();
}

bool DeviceWorker::spawn() {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return false;
  }
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const pid_t pid = n > 0 ? ::fork() : -1;
  if (pid == 0) {
    // The child: the pipes as its standard input and output, nothing else of the hub's.
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const long max_fd = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max_fd > 0 && max_fd < 65536 ? max_fd : 65536); ++fd) ::close(static_cast<int>(fd));
    ::execl(self, self, "--dispositivo", folder_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]), ::close(out[0]);
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  pid_ = pid;
  to_worker_ = in[1];
  from_worker_ = out[0];
  std::printf("tolvex-hub: dispositivo %s: processo %ld (pasta %s)\n", device_.name.c_str(), static_cast<long>(pid),
              folder_.c_str());
  std::fflush(stdout);
  return true;
}

long DeviceWorker::release() {
  std::lock_guard<std::mutex> lock(mu_);
  const long pid = pid_;
  if (to_worker_ >= 0) ::close(to_worker_);
  if (from_worker_ >= 0) ::close(from_worker_);
  to_worker_ = from_worker_ = -1;
  pid_ = -1;
  return pid;
}

// Collects a worker that ended (or is ended now) and starts a new one.
void DeviceWorker::reap(bool lost) {
  const long pid = release();
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++restarts_;
  }
  if (pid > 0) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
  }
  int restarts;
  {
    std::lock_guard<std::mutex> lock(mu_);
    restarts = restarts_;
  }
  std::printf("tolvex-hub: dispositivo %s: o processo %ld terminou%s\n", device_.name.c_str(), pid,
              lost ? " durante uma chamada (conexão perdida)" : "");
  std::printf("tolvex-hub: dispositivo %s: processo reiniciado (%d)\n", device_.name.c_str(), restarts);
  std::fflush(stdout);
  spawn();
}

WorkerReply DeviceWorker::call(const HubCommand& cmd, const std::vector<HubArg>& args, bool raw) {
  WorkerReply reply;
  // A worker that ended while idle is replaced before the call: nothing was lost.
  if (pid_ > 0 && ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == static_cast<pid_t>(pid_)) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      pid_ = -1;
    }
    reap(false);
  }
  reply.outcome = WorkerReply::NotSent;
  if (pid_ <= 0 && !spawn()) return reply;
  std::string m;
  m += raw ? '\1' : '\0';
  put_text(&m, cmd.name);
  put_u32(&m, static_cast<uint32_t>(args.size()));
  for (const HubArg& a : args) {
    m += a.base64 ? '\1' : '\0';
    put_u32(&m, static_cast<uint32_t>(a.number));
    put_text(&m, a.text);
  }
  // A worker that cannot read a whole call cannot run it: a failed send loses nothing.
  if (!send_message(to_worker_, m)) {
    reap(false);
    return reply;
  }
  std::string body;
  reply.outcome = WorkerReply::Lost;
  if (!read_message(from_worker_, &body) || body.empty()) {
    reap(true);
    return reply;
  }
  Reader r{body, 1};
  reply.answer = r.text();
  reply.base64 = r.text();
  if (!r.ok) {
    reap(true);
    return WorkerReply();
  }
  reply.outcome = body[0] == '\1' ? WorkerReply::BadArguments : WorkerReply::Answered;
  return reply;
}

void DeviceWorker::stop() {
  const long pid = release();
  if (pid <= 0) return;
  // Its input closed, the worker ends after the call it serves; a stuck one is ended.
  for (int waited = 0; waited < 5000; waited += 20) {
    if (::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == static_cast<pid_t>(pid)) return;
    ::usleep(20000);
  }
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

int device_worker_main(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "tolvex-hub: pasta do dispositivo %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The library's named lock keeps one caller at a time on a device: this device's lock is of its
  // own, so that the hub's devices serve calls at the same time.
  const std::string lock_folder = folder + "/trava";
  ::mkdir(lock_folder.c_str(), 0750);
  ::setenv("TOLVEX_LOCK_DIR", lock_folder.c_str(), 1);
  // The answers go out on a descriptor of their own: nothing the library prints can mix in.
  const int answers = ::dup(1);
  ::dup2(2, 1);
  SAT_RemoteModeForbid();
  std::string m;
  while (read_message(0, &m)) {
    Reader r{m, 1};
    if (m.empty()) return 1;
    const bool raw = m[0] == '\1';
    const HubCommand* cmd = hub_command(r.text());
    const uint32_t count = r.u32();
    if (!r.ok || !cmd || count != cmd->params.size()) return 1;
    std::vector<HubArg> args(count);
    for (HubArg& a : args) {
      if (r.at >= m.size()) return 1;
      a.base64 = m[r.at++] == '\1';
      a.number = static_cast<int>(r.u32());
      a.text = r.text();
    }
    if (!r.ok) return 1;
    const WorkerReply reply = device_serve_here(*cmd, &args, raw);
    std::string out(1, reply.outcome == WorkerReply::BadArguments ? '\1' : '\0');
    put_text(&out, reply.answer);
    put_text(&out, reply.base64);
    if (!send_message(answers, out)) return 1;
  }
  return 0;
}

#endif
