// tolvex-emulator: a SAT device on a pseudo-terminal, for tests, demos and integrators.
//
//   tolvex-emulator --link DIR/comN [options]
//
// Creates a pseudo-terminal, links it as DIR/comN (the TOLVEX_COM_DIR folder of the Linux build,
// or $WINEPREFIX/dosdevices of the Windows build under Wine), prints "device <pty>" and "ready" and serves
// commands until it is stopped (SIGTERM, SIGINT) or has served --commands of them.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "answers.h"
#include "device.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

const char* kUsage =
    "usage: tolvex-emulator --link DIR/comN [options]\n"
    "  --link PATH              link to create for the device (an existing link is replaced)\n"
    "  --record FILE            record every byte sent (TX) and received (RX), with times in ms\n"
    "  --pid-file FILE          write the process id once the link exists\n"
    "  --commands N             exit after serving N commands\n"
    "  --answer NAME=TEXT       answer command NAME with TEXT ({session} is the session number)\n"
    "  --answers-file FILE      NAME=TEXT lines\n"
    "  --answer-size BYTES      pad the answer to a frame of BYTES bytes\n"
    "  --bad-checksum N         wrong checksum in the first N sendings of each answer\n"
    "  --stall-after BYTES      stop a sending after BYTES bytes (see --stall-sendings, default 1)\n"
    "  --stall-sendings N\n"
    "  --stray-before-stx TEXT  send TEXT before the first sending's STX\n"
    "  --stray-during-ack TEXT  send TEXT before each ACK of a command piece\n"
    "  --nak-piece K            answer NAK to the K-th piece of a command (1 = first)\n"
    "  --no-answer              take commands, never answer\n"
    "  --delay-ms MS            wait MS before answering\n"
    "  --vanish-after BYTES     close the device after sending BYTES bytes of an answer\n";

int64_t mono_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool number(const char* text, long long* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end || v < 0) return false;
  *out = v;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  Device d;
  std::string link, record, pid_file;
  long long max_commands = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tolvex-emulator: %s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    auto count = [&]() -> long long {
      long long v = 0;
      const char* text = value();
      if (!number(text, &v)) {
        std::fprintf(stderr, "tolvex-emulator: %s: not a count: %s\n", a.c_str(), text);
        std::exit(2);
      }
      return v;
    };
    if (a == "--link")
      link = value();
    else if (a == "--record")
      record = value();
    else if (a == "--pid-file")
      pid_file = value();
    else if (a == "--commands")
      max_commands = count();
    else if (a == "--answer") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "tolvex-emulator: --answer NAME=TEXT\n");
        return 2;
      }
      d.book.given[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--answers-file") {
      const char* f = value();
      if (!answers_load_file(f, &d.book)) {
        std::fprintf(stderr, "tolvex-emulator: cannot read %s\n", f);
        return 2;
      }
    } else if (a == "--answer-size")
      d.faults.answer_size = static_cast<size_t>(count());
    else if (a == "--bad-checksum")
      d.faults.bad_checksum = static_cast<int>(count());
    else if (a == "--stall-after")
      d.faults.stall_after = static_cast<size_t>(count());
    else if (a == "--stall-sendings")
      d.faults.stall_sendings = static_cast<int>(count());
    else if (a == "--stray-before-stx")
      d.faults.stray_before_stx = value();
    else if (a == "--stray-during-ack")
      d.faults.stray_during_ack = value();
    else if (a == "--nak-piece")
      d.faults.nak_piece = static_cast<int>(count());
    else if (a == "--no-answer")
      d.faults.no_answer = true;
    else if (a == "--delay-ms")
      d.faults.delay_ms = static_cast<int>(count());
    else if (a == "--vanish-after")
      d.faults.vanish_after = static_cast<size_t>(count());
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tolvex-emulator: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (link.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  char name[256] = {};
  if (openpty(&d.master, &d.slave, name, nullptr, nullptr) != 0) {
    std::perror("tolvex-emulator: openpty");
    return 1;
  }
  struct termios tio;
  if (tcgetattr(d.slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(d.slave, TCSANOW, &tio);
  }
  fcntl(d.master, F_SETFL, fcntl(d.master, F_GETFL) | O_NONBLOCK);
  fcntl(d.master, F_SETFD, FD_CLOEXEC);
  fcntl(d.slave, F_SETFD, FD_CLOEXEC);

  if (!record.empty()) {
    d.record = std::fopen(record.c_str(), "a");
    if (!d.record) {
      std::perror("tolvex-emulator: record file");
      return 1;
    }
  }
  d.start_us = mono_us();

  unlink(link.c_str());
  if (symlink(name, link.c_str()) != 0) {
    std::fprintf(stderr, "tolvex-emulator: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
    return 1;
  }
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (!pid_file.empty()) {
    if (FILE* f = std::fopen(pid_file.c_str(), "w")) {
      std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
      std::fclose(f);
    }
  }
  device_note(&d, "ready %s as %s", name, link.c_str());
  std::printf("device %s\nready\n", name);
  std::fflush(stdout);

  while (!g_stop && (max_commands == 0 || d.commands < max_commands)) device_serve_one(&d, 200);

  // Leave the link only when it still names our device.
  char target[256] = {};
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0 && std::strcmp(target, name) == 0) unlink(link.c_str());
  device_note(&d, "stopped after %d commands", d.commands);
  if (d.record) std::fclose(d.record);
  return 0;
}
