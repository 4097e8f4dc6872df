// SPDX-License-Identifier: MIT
// tolvex-emulator: a SAT device on a serial link, for tests, demos and integrators.
//
//   tolvex-emulator --link DIR/comN [options]     (Linux)
//   tolvex-emulator --port PORT [options]         (Windows: CNCB0, COM8; Linux: a tty)
//
// Either creates a pseudo-terminal and links it as DIR/comN (the TOLVEX_COM_DIR folder of the
// Linux build, or $WINEPREFIX/dosdevices of the Windows build under Wine), or opens one port of a
// null-modem pair whose other port the library opens; prints "device <port>" and "ready" and
// serves commands until it is stopped (SIGTERM, SIGINT, Ctrl+C) or has served --commands of them.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "answers.h"
#include "device.h"
#include "platform/console.h"
#include "platform/device_port.h"
#include "platform/platform.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

const char* kUsage =
    "uso: tolvex-emulator --link PASTA/comN [opções]   (Linux)\n"
    "     tolvex-emulator --port PORTA [opções]        (Windows: CNCB0, COM8; Linux: um tty)\n"
    "Um SAT-CF-e emulado: num pseudoterminal criado por ele, com o link PASTA/comN, ou numa\n"
    "porta de um par null-modem (com0com: a ponta do programa de caixa com um nome COMn, como\n"
    "COM7, que é o que a biblioteca abre; a outra, CNCB0 ou COM8, para o emulador).\n"
    "Escreve \"device <porta>\" e \"ready\" e atende comandos até ser interrompido (Ctrl+C,\n"
    "SIGTERM).\n"
    "\n"
    "Link e registro:\n"
    "  --link CAMINHO           o link a criar para o pseudoterminal (um existente é trocado;\n"
    "                           só no Linux)\n"
    "  --port PORTA             porta de um par null-modem que o emulador abre (a outra ponta do\n"
    "                           par é a porta do programa de caixa)\n"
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
  plat_console_utf8();
  Device d;
  std::string link, port, record, pid_file, activation_code, serial;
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
    else if (a == "--port")
      port = value();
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
  if (link.empty() == port.empty()) {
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
    PlatStat st;
    if (plat_stat(d.state_file.c_str(), &st) && !state_load(d.state_file, &state)) {
      std::fprintf(stderr, "tolvex-emulator: não foi possível ler o estado em %s\n", d.state_file.c_str());
      return 1;
    }
  }
  // The serial number given names the device, over the one a state file kept.
  if (!serial.empty()) state.serial = serial;

  if (!record.empty()) {
    // Binary: the record's lines are the same bytes on every system.
    d.record = std::fopen(record.c_str(), "ab");
    if (!d.record) {
      std::fprintf(stderr, "tolvex-emulator: não foi possível abrir o arquivo de registro %s: %s\n", record.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  d.start_us = device_clock_us();

  char name[256] = {};
  char why[512] = {};
  if (!link.empty()) {
    d.port = plat_device_port_create(link.c_str(), name, sizeof name, why, sizeof why);
  } else {
    d.port = plat_device_port_open(port.c_str(), why, sizeof why);
    std::snprintf(name, sizeof name, "%s", port.c_str());
  }
  if (!d.port) {
    std::fprintf(stderr, "tolvex-emulator: %s\n", why);
    return 1;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif

  if (!pid_file.empty()) {
    if (FILE* f = std::fopen(pid_file.c_str(), "w")) {
      std::fprintf(f, "%lu\n", static_cast<unsigned long>(plat_process_id()));
      std::fclose(f);
    }
  }
  device_note(&d, "ready %s as %s", name, link.empty() ? port.c_str() : link.c_str());
  std::printf("device %s\nready\n", name);
  std::fflush(stdout);

  while (!g_stop && (max_commands == 0 || d.commands < max_commands)) device_serve_one(&d, 200);

  plat_device_port_close(d.port);
  device_note(&d, "stopped after %d commands", d.commands);
  if (d.record) std::fclose(d.record);
  return 0;
}
