// SPDX-License-Identifier: MIT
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
    "uso: tolvex-emulator --link PASTA/comN [opções]\n"
    "Um SAT-CF-e emulado num pseudoterminal: cria o link PASTA/comN para ele, escreve\n"
    "\"device <pty>\" e \"ready\" e atende comandos até receber SIGTERM ou SIGINT.\n"
    "\n"
    "Link e registro:\n"
    "  --link CAMINHO           o link a criar para o dispositivo (um existente é trocado)\n"
    "  --record ARQUIVO         registra cada byte enviado (TX) e recebido (RX), com tempos em ms\n"
    "  --pid-file ARQUIVO       grava o número do processo depois de criar o link\n"
    "  --commands N             termina depois de atender N comandos\n"
    "\n"
    "Estado do SAT:\n"
    "  --state ARQUIVO          lê o estado do ARQUIVO ao iniciar (se existir) e o grava após cada\n"
    "                           comando, para que sobreviva a um reinício\n"
    "  --new-device             começa como um SAT novo: não ativado, sem assinatura do AC\n"
    "  --activation-code CÓDIGO código de ativação do SAT já ativado (padrão 12345678)\n"
    "  --serial NÚMERO          número de série do SAT (9 dígitos, padrão 900000001), nas chaves\n"
    "                           dos CF-e (dígitos 23 a 31) e em ConsultarStatusOperacional\n"
    "\n"
    "Respostas:\n"
    "  --answer NOME=TEXTO      responde o comando NOME com TEXTO ({session} é o número de sessão)\n"
    "  --error NOME=CÓDIGO      responde o comando NOME com o código de erro CÓDIGO (ex.: 06010)\n"
    "  --answers-file ARQUIVO   linhas NOME=TEXTO e NOME=!CÓDIGO (veja docs/ferramentas.md)\n"
    "  --busy N                 responde \"SAT em processamento\" (código XX098) aos próximos N comandos\n"
    "  --answer-size BYTES      completa a resposta até um quadro de BYTES bytes (até 10 MiB)\n"
    "\n"
    "Falhas de comunicação:\n"
    "  --bad-checksum N         soma de verificação errada nos N primeiros envios de cada resposta\n"
    "  --stall-after BYTES      interrompe um envio depois de BYTES bytes (veja --stall-sendings)\n"
    "  --stall-sendings N       quantos envios são interrompidos (padrão 1)\n"
    "  --stray-before-stx TEXTO envia TEXTO antes do STX do primeiro envio\n"
    "  --stray-during-ack TEXTO envia TEXTO antes de cada ACK de um pedaço do comando\n"
    "  --nak-piece K            responde NAK ao K-ésimo pedaço de um comando (1 = o primeiro)\n"
    "  --no-answer              aceita os comandos e nunca responde\n"
    "  --delay-ms MS            espera MS milissegundos antes de responder\n"
    "  --vanish-after BYTES     fecha o dispositivo depois de enviar BYTES bytes de uma resposta\n"
    "  -h, --help               mostra esta ajuda\n";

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
  std::string link, record, pid_file, activation_code, serial;
  bool new_device = false;
  long long max_commands = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tolvex-emulator: %s precisa de um valor\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    auto count = [&]() -> long long {
      long long v = 0;
      const char* text = value();
      if (!number(text, &v)) {
        std::fprintf(stderr, "tolvex-emulator: %s: não é uma contagem: %s\n", a.c_str(), text);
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
    else if (a == "--answer" || a == "--error") {
      const std::string v = value();
      const size_t eq = v.find('=');
      const std::string entry =
          a == "--error" && eq != std::string::npos ? v.substr(0, eq + 1) + "!" + v.substr(eq + 1) : v;
      if (!answers_add(entry, &d.book)) {
        std::fprintf(stderr, "tolvex-emulator: %s NOME=%s: %s\n", a.c_str(), a == "--error" ? "CÓDIGO" : "TEXTO",
                     v.c_str());
        return 2;
      }
    } else if (a == "--answers-file") {
      const char* f = value();
      int bad_line = 0;
      if (!answers_load_file(f, &d.book, &bad_line)) {
        if (bad_line)
          std::fprintf(stderr, "tolvex-emulator: %s, linha %d: esperado NOME=TEXTO ou NOME=!CÓDIGO\n", f, bad_line);
        else
          std::fprintf(stderr, "tolvex-emulator: não foi possível ler %s\n", f);
        return 2;
      }
    } else if (a == "--state")
      d.state_file = value();
    else if (a == "--new-device")
      new_device = true;
    else if (a == "--activation-code")
      activation_code = value();
    else if (a == "--serial") {
      serial = value();
      if (serial.size() != 9 || serial.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "tolvex-emulator: --serial: o número de série tem 9 dígitos: %s\n", serial.c_str());
        return 2;
      }
    } else if (a == "--busy")
      d.book.busy = static_cast<int>(count());
    else if (a == "--answer-size")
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
      std::fprintf(stderr, "tolvex-emulator: opção desconhecida %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (link.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  DeviceState& state = d.book.state;
  if (new_device) {
    state.activated = false;
    state.activation_code.clear();
  }
  if (!activation_code.empty()) state.activation_code = activation_code;
  if (!d.state_file.empty()) {
    struct stat st;
    if (::stat(d.state_file.c_str(), &st) == 0 && !state_load(d.state_file, &state)) {
      std::fprintf(stderr, "tolvex-emulator: não foi possível ler o estado em %s\n", d.state_file.c_str());
      return 1;
    }
  }
  // The serial number given names the device, over the one a state file kept.
  if (!serial.empty()) state.serial = serial;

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
      std::perror("tolvex-emulator: arquivo de registro");
      return 1;
    }
  }
  d.start_us = mono_us();

  unlink(link.c_str());
  if (symlink(name, link.c_str()) != 0) {
    std::fprintf(stderr, "tolvex-emulator: não foi possível criar o link %s: %s\n", link.c_str(), std::strerror(errno));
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
