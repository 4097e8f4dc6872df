// SPDX-License-Identifier: MIT
// tolvex-cli: loads the library by path, as a point-of-sale program does, and calls its exports
// by name from the command line, several in one process when asked; or runs one of the
// subcommands (one per SAT command, diagnostico, ports, the fiscal-data helpers).
//
//   tolvex-cli [--address] [--lock-wait-ms MS] [--sleep-max-ms MS] LIBRARY CALL [-- CALL]...
//   tolvex-cli SUBCOMMAND [OPTIONS]
//
// LIBRARY is the path of TOLVEX.dll / libtolvex.so, or "-" for the core built into this program.
// A CALL is an export's name with its arguments, or one of the pseudo-calls "sleep MS",
// "pause" and "hold-lock MS [NAME]".
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <tolvex.h>

#include "answer_view.h"
#include "api/tool_interface.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "library.h"
#include "subcommands.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

bool parse_int(const char* text, long long lo, long long hi, long long* out) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A text argument: "@null" is a null pointer, "@file:PATH" the contents of a file, "@@..." a
// text that begins with "@"; anything else is taken as it is.
bool parse_text(const char* text, Arg* arg) {
  if (std::strcmp(text, "@null") == 0) {
    arg->null_text = true;
    return true;
  }
  if (std::strncmp(text, "@file:", 6) == 0) {
    std::ifstream in(text + 6, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tolvex-cli: não foi possível ler %s\n", text + 6);
      return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    arg->s = ss.str();
    return true;
  }
  arg->s = std::strncmp(text, "@@", 2) == 0 ? text + 1 : text;
  return true;
}

struct Options {
  bool print_address = false;
  long long lock_wait_ms = -1;
  long long sleep_max_ms = -1;
};

Options g_options;

uint32_t shortened_lock_wait(uint32_t) { return static_cast<uint32_t>(g_options.lock_wait_ms); }
void shortened_sleep(uint32_t ms) {
  const auto most = static_cast<uint32_t>(g_options.sleep_max_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < most ? ms : most));
}

void print_help(FILE* to) {
  std::fprintf(to,
               "uso: tolvex-cli SUBCOMANDO [OPÇÕES]          um comando do SAT, com opções nomeadas\n"
               "     tolvex-cli [--address] [--lock-wait-ms MS] [--sleep-max-ms MS] LIBRARY CALL [-- CALL]...\n"
               "                                              chamadas às exportações pelo nome\n"
               "\n"
               "Subcomandos, um por comando do SAT (tolvex-cli SUBCOMANDO --help mostra as opções):\n");
  std::fflush(to);
  if (to == stdout) cli_print_device_commands();
  std::fprintf(to,
               "  A biblioteca vem de --lib CAMINHO, senão de $TOLVEX_LIB, senão é a que está ao lado do\n"
               "  tolvex-cli (TOLVEX.dll ou libtolvex.so). Sem --session, o número de sessão é de seis\n"
               "  dígitos aleatórios, sem repetir os últimos usados ($TOLVEX_CLI_STATE guarda-os).\n"
               "  --json, --raw e --xml mudam a saída. Saída: 0 sucesso do SAT, 1 erro do SAT, 2 texto de\n"
               "  erro da própria biblioteca (\"SAT Erro[...]\"), 3 uso errado.\n"
               "\n"
               "Outros subcomandos:\n"
               "  diagnostico                      SAT.ini, porta, bloqueio e um ConsultarSAT cronometrado\n"
               "  info BIBLIOTECA                  versão, compilação, bits, convenção e exportações da DLL/.so\n"
               "  ports                            as portas seriais e a que seria usada para o SAT\n"
               "  retorno CODIGO                   explica um código do SAT ou da biblioteca (-1000, ...)\n"
               "  resposta COMANDO SESSAO TEXTO    os campos de uma resposta, rotulados\n"
               "  cnpj N | cpf N | uf UF | base64 encode|decode\n"
               "\n"
               "Modo genérico:\n"
               "  LIBRARY  caminho de TOLVEX.dll ou libtolvex.so, ou - para o núcleo embutido no tolvex-cli\n"
               "  CALL     EXPORTAÇÃO [ARGS...]  a exportação com seus argumentos, na ordem dela (inteiros e\n"
               "                                 textos; @null passa um ponteiro nulo, @file:CAMINHO o\n"
               "                                 conteúdo de um arquivo, @@x o texto @x)\n"
               "           sleep MS              espera MS milissegundos\n"
               "           pause                 escreve \"paused\" e espera uma linha na entrada padrão\n"
               "           hold-lock MS [NOME]   toma o bloqueio nomeado (o da biblioteca, por padrão),\n"
               "                                 escreve \"locked\", segura-o MS ms e o solta (\"released\")\n"
               "  --address       escreve \"address=0x...\" do texto devolvido antes dele\n"
               "  --lock-wait-ms  com LIBRARY -, a espera do bloqueio em ms em vez de 3000\n"
               "  --sleep-max-ms  com LIBRARY -, cada pausa da biblioteca cortada a no máximo MS ms\n"
               "  Saída do modo genérico: 0 todas as chamadas rodaram, 1 falha ao carregar ou chamar,\n"
               "  3 uso errado.\n");
}

int usage() {
  print_help(stderr);
  return CLI_EXIT_USAGE;
}

// What one call of the generic mode came to: it ran, it failed, or it was written wrongly.
enum CallStatus { CALL_RAN = 0, CALL_FAILED = 1, CALL_USAGE = CLI_EXIT_USAGE };

// Runs one call.
CallStatus run_call(const Library& lib, const std::vector<const char*>& call) {
  const char* name = call[0];
  long long v = 0;
  if (std::strcmp(name, "sleep") == 0) {
    if (call.size() != 2 || !parse_int(call[1], 0, UINT32_MAX, &v)) {
      usage();
      return CALL_USAGE;
    }
    plat_sleep(static_cast<uint32_t>(v));
    return CALL_RAN;
  }
  if (std::strcmp(name, "pause") == 0) {
    std::fputs("paused\n", stdout);
    std::fflush(stdout);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return CALL_RAN;
    return CALL_RAN;
  }
  if (std::strcmp(name, "hold-lock") == 0) {
    if (call.size() < 2 || call.size() > 3 || !parse_int(call[1], 0, UINT32_MAX, &v)) {
      usage();
      return CALL_USAGE;
    }
    PlatHandle lock = plat_lock_create(call.size() == 3 ? call[2] : SAT_SESSION_MUTEX_NAME);
    if (!lock) {
      std::fprintf(stderr, "tolvex-cli: não foi possível criar o bloqueio (erro %u)\n",
                   static_cast<unsigned>(plat_last_error()));
      return CALL_FAILED;
    }
    const uint32_t r = plat_lock_wait(lock, 60000);
    if (r != PLAT_WAIT_OBJECT_0 && r != PLAT_WAIT_ABANDONED) {
      std::fprintf(stderr, "tolvex-cli: não foi possível tomar o bloqueio (resultado da espera %u)\n",
                   static_cast<unsigned>(r));
      plat_lock_close(lock);
      return CALL_FAILED;
    }
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    plat_sleep(static_cast<uint32_t>(v));
    plat_lock_release(lock);
    plat_lock_close(lock);
    std::fputs("released\n", stdout);
    std::fflush(stdout);
    return CALL_RAN;
  }

  const ExportInfo* info = find_export(name);
  if (!info) {
    std::fprintf(stderr, "tolvex-cli: exportação ou chamada desconhecida: %s\n", name);
    return CALL_USAGE;
  }
  const std::string sig = info->kinds;
  if (call.size() - 1 != sig.size()) {
    std::fprintf(stderr, "tolvex-cli: %s recebe %zu argumentos (%s)\n", name, sig.size(), info->kinds);
    return CALL_USAGE;
  }
  std::vector<Arg> args(sig.size());
  for (size_t k = 0; k < sig.size(); ++k) {
    const char* text = call[k + 1];
    if (sig[k] == 'i') {
      if (!parse_int(text, INT32_MIN, INT32_MAX, &v)) {
        std::fprintf(stderr, "tolvex-cli: o argumento %zu de %s não é um inteiro: %s\n", k + 1, name, text);
        return CALL_USAGE;
      }
      args[k].i = static_cast<int>(v);
    } else if (!parse_text(text, &args[k])) {
      return CALL_FAILED;
    }
  }
  void* fn = lib.symbol(*info);
  if (!fn) {
    std::fprintf(stderr, "tolvex-cli: a biblioteca não exporta %s\n", name);
    return CALL_FAILED;
  }
  char* answer = invoke(*info, fn, args);
  if (g_options.print_address)
    std::printf("address=0x%08llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(answer)));
  if (answer) std::fwrite(answer, 1, std::strlen(answer), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return CALL_RAN;
}

}  // namespace

int main(int argc, char** argv) {
  plat_console_utf8();  // Windows: the console shows the UTF-8 text as it is written
  int status = CLI_EXIT_USAGE;
  if (argc >= 2 && (cli_fiscal_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_ports_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_device_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_diagnostics_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_info_subcommand(argv[1], argc - 2, argv + 2, &status)))
    return status;
  if (argc == 2 &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "ajuda") == 0)) {
    print_help(stdout);
    return 0;
  }
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the answer's bytes as they are
#endif

  int k = 1;
  for (; k < argc && std::strncmp(argv[k], "--", 2) == 0 && argv[k][2] != '\0'; ++k) {
    if (std::strcmp(argv[k], "--address") == 0) {
      g_options.print_address = true;
    } else if (std::strcmp(argv[k], "--lock-wait-ms") == 0 && k + 1 < argc &&
               parse_int(argv[k + 1], 0, UINT32_MAX, &g_options.lock_wait_ms)) {
      ++k;
    } else if (std::strcmp(argv[k], "--sleep-max-ms") == 0 && k + 1 < argc &&
               parse_int(argv[k + 1], 0, UINT32_MAX, &g_options.sleep_max_ms)) {
      ++k;
    } else {
      return usage();
    }
  }
  if (argc - k < 2) return usage();

  Library lib;
  if (!lib.open(argv[k])) {
#if defined(_WIN32)
    std::fprintf(stderr, "tolvex-cli: não foi possível carregar %s (%s)\n", argv[k], lib.error().c_str());
#else
    std::fprintf(stderr, "tolvex-cli: não foi possível carregar %s: %s\n", argv[k], lib.error().c_str());
#endif
    return 1;
  }
  // The test seam's shortened waits act on the core built into this program only.
  PlatHooks hooks = {};
  if (g_options.lock_wait_ms >= 0) hooks.lock_wait_ms = shortened_lock_wait;
  if (g_options.sleep_max_ms >= 0) hooks.sleep = shortened_sleep;
  if (hooks.lock_wait_ms || hooks.sleep) {
    if (!lib.core()) {
      std::fprintf(stderr, "tolvex-cli: --lock-wait-ms e --sleep-max-ms só valem com LIBRARY -\n");
      return CLI_EXIT_USAGE;
    }
    plat_set_hooks(&hooks);
  }

  std::vector<const char*> call;
  for (++k; k <= argc; ++k) {
    if (k == argc || std::strcmp(argv[k], "--") == 0) {
      if (call.empty()) return usage();
      const CallStatus st = run_call(lib, call);
      if (st != CALL_RAN) return st;
      call.clear();
    } else {
      call.push_back(argv[k]);
    }
  }
  return 0;
}
