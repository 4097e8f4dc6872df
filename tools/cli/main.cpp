// tolvex-cli: loads the library by path, as a point-of-sale program does, and calls its exports
// by name from the command line, several in one process when asked.
//
//   tolvex-cli [--address] [--lock-wait-ms MS] LIBRARY CALL [-- CALL]...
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
#include <vector>

#include <tolvex.h>

#include "api/session.h"
#include "platform/platform.h"
#include "subcommands.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The kinds of argument of an export, in order: 'i' a 32-bit integer, 's' a text.
struct ExportInfo {
  const char* name;
  const char* args;
  void* core;  // the same export in the core linked into this program
};

#define CORE(fn) reinterpret_cast<void*>(&fn)
const ExportInfo kExports[] = {
    {"AtivarSAT", "iissi", CORE(AtivarSAT)},
    {"ComunicarCertificadoICPBRASIL", "iss", CORE(ComunicarCertificadoICPBRASIL)},
    {"EnviarDadosVenda", "iss", CORE(EnviarDadosVenda)},
    {"CancelarUltimaVenda", "isss", CORE(CancelarUltimaVenda)},
    {"ConsultarSAT", "i", CORE(ConsultarSAT)},
    {"TesteFimAFim", "iss", CORE(TesteFimAFim)},
    {"ConsultarStatusOperacional", "is", CORE(ConsultarStatusOperacional)},
    {"ConsultarNumeroSessao", "isi", CORE(ConsultarNumeroSessao)},
    {"ConfigurarInterfaceDeRede", "iss", CORE(ConfigurarInterfaceDeRede)},
    {"AssociarAssinatura", "isss", CORE(AssociarAssinatura)},
    {"ExtrairLogs", "is", CORE(ExtrairLogs)},
    {"BloquearSAT", "is", CORE(BloquearSAT)},
    {"DesbloquearSAT", "is", CORE(DesbloquearSAT)},
    {"TrocarCodigoDeAtivacao", "isiss", CORE(TrocarCodigoDeAtivacao)},
    {"AtualizarSoftwareSAT", "is", CORE(AtualizarSoftwareSAT)},
    {"ConsultarUltimaSessaoFiscal", "is", CORE(ConsultarUltimaSessaoFiscal)},
    {"VersaoDllTolvex", "", CORE(VersaoDllTolvex)},
};
#undef CORE

// One argument as the export receives it.
struct Arg {
  int i = 0;
  std::string s;
  bool null_text = false;
  const char* text() const { return null_text ? nullptr : s.c_str(); }
};

using F0 = char*(TOLVEX_CALL*)();
using Fi = char*(TOLVEX_CALL*)(int);
using Fis = char*(TOLVEX_CALL*)(int, const char*);
using Fiss = char*(TOLVEX_CALL*)(int, const char*, const char*);
using Fisss = char*(TOLVEX_CALL*)(int, const char*, const char*, const char*);
using Fisi = char*(TOLVEX_CALL*)(int, const char*, int);
using Fiissi = char*(TOLVEX_CALL*)(int, int, const char*, const char*, int);
using Fisiss = char*(TOLVEX_CALL*)(int, const char*, int, const char*, const char*);

// Calls `fn` with the arguments its signature `sig` describes.
char* invoke(void* fn, const std::string& sig, const std::vector<Arg>& a) {
  if (sig.empty()) return reinterpret_cast<F0>(fn)();
  if (sig == "i") return reinterpret_cast<Fi>(fn)(a[0].i);
  if (sig == "is") return reinterpret_cast<Fis>(fn)(a[0].i, a[1].text());
  if (sig == "iss") return reinterpret_cast<Fiss>(fn)(a[0].i, a[1].text(), a[2].text());
  if (sig == "isss") return reinterpret_cast<Fisss>(fn)(a[0].i, a[1].text(), a[2].text(), a[3].text());
  if (sig == "isi") return reinterpret_cast<Fisi>(fn)(a[0].i, a[1].text(), a[2].i);
  if (sig == "iissi") return reinterpret_cast<Fiissi>(fn)(a[0].i, a[1].i, a[2].text(), a[3].text(), a[4].i);
  if (sig == "isiss") return reinterpret_cast<Fisiss>(fn)(a[0].i, a[1].text(), a[2].i, a[3].text(), a[4].text());
  return nullptr;
}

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
      std::fprintf(stderr, "tolvex-cli: cannot read %s\n", text + 6);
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

// The loaded library, closed when the program ends.
class Library {
 public:
  bool open(const char* path) {
    if (std::strcmp(path, "-") == 0) {
      core_ = true;
      return true;
    }
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
    if (!handle_) std::fprintf(stderr, "tolvex-cli: cannot load %s (error %lu)\n", path, GetLastError());
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) std::fprintf(stderr, "tolvex-cli: cannot load %s: %s\n", path, dlerror());
#endif
    return handle_ != nullptr;
  }
  ~Library() {
#if defined(_WIN32)
    if (handle_) FreeLibrary(handle_);
#else
    if (handle_) dlclose(handle_);
#endif
  }
  bool core() const { return core_; }
  void* symbol(const ExportInfo& e) const {
    if (core_) return e.core;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(handle_, e.name));
#else
    return dlsym(handle_, e.name);
#endif
  }

 private:
  bool core_ = false;
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

struct Options {
  bool print_address = false;
  long long lock_wait_ms = -1;
};

Options g_options;

uint32_t shortened_lock_wait(uint32_t) { return static_cast<uint32_t>(g_options.lock_wait_ms); }

int usage() {
  std::fprintf(stderr,
               "usage: tolvex-cli [--address] [--lock-wait-ms MS] LIBRARY CALL [-- CALL]...\n"
               "  LIBRARY  path of TOLVEX.dll or libtolvex.so, or - for the core built into tolvex-cli\n"
               "  CALL     EXPORT [ARGS...]   an export with its arguments (integers and texts;\n"
               "                              a text @null passes a null pointer, @file:PATH a file's\n"
               "                              contents, @@x the text @x)\n"
               "           sleep MS           waits MS milliseconds\n"
               "           pause              prints \"paused\" and waits for a line on standard input\n"
               "           hold-lock MS [NAME] takes the named lock (by default the library's), prints\n"
               "                              \"locked\", holds it MS milliseconds, releases it\n"
               "  --address       print \"address=0x...\" of the returned text before it\n"
               "  --lock-wait-ms  with LIBRARY -, the library's lock wait in ms instead of 3000\n"
               "other forms: tolvex-cli cnpj|cpf|base64|uf|retorno|resposta|ports ...\n");
  return 2;
}

// Runs one call; false on a usage error or a failure of the call itself.
bool run_call(const Library& lib, const std::vector<const char*>& call) {
  const char* name = call[0];
  long long v = 0;
  if (std::strcmp(name, "sleep") == 0) {
    if (call.size() != 2 || !parse_int(call[1], 0, UINT32_MAX, &v)) return usage() == 0;
    plat_sleep(static_cast<uint32_t>(v));
    return true;
  }
  if (std::strcmp(name, "pause") == 0) {
    std::fputs("paused\n", stdout);
    std::fflush(stdout);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return true;
    return true;
  }
  if (std::strcmp(name, "hold-lock") == 0) {
    if (call.size() < 2 || call.size() > 3 || !parse_int(call[1], 0, UINT32_MAX, &v)) return usage() == 0;
    PlatHandle lock = plat_lock_create(call.size() == 3 ? call[2] : SAT_SESSION_MUTEX_NAME);
    if (!lock) {
      std::fprintf(stderr, "tolvex-cli: cannot create the lock (error %u)\n", static_cast<unsigned>(plat_last_error()));
      return false;
    }
    const uint32_t r = plat_lock_wait(lock, 60000);
    if (r != PLAT_WAIT_OBJECT_0 && r != PLAT_WAIT_ABANDONED) {
      std::fprintf(stderr, "tolvex-cli: cannot take the lock (wait result %u)\n", static_cast<unsigned>(r));
      plat_lock_close(lock);
      return false;
    }
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    plat_sleep(static_cast<uint32_t>(v));
    plat_lock_release(lock);
    plat_lock_close(lock);
    std::fputs("released\n", stdout);
    std::fflush(stdout);
    return true;
  }

  const ExportInfo* info = nullptr;
  for (const ExportInfo& e : kExports)
    if (std::strcmp(e.name, name) == 0) info = &e;
  if (!info) {
    std::fprintf(stderr, "tolvex-cli: unknown export or call %s\n", name);
    return false;
  }
  const std::string sig = info->args;
  if (call.size() - 1 != sig.size()) {
    std::fprintf(stderr, "tolvex-cli: %s takes %zu arguments (%s)\n", name, sig.size(), info->args);
    return false;
  }
  std::vector<Arg> args(sig.size());
  for (size_t k = 0; k < sig.size(); ++k) {
    const char* text = call[k + 1];
    if (sig[k] == 'i') {
      if (!parse_int(text, INT32_MIN, INT32_MAX, &v)) {
        std::fprintf(stderr, "tolvex-cli: argument %zu of %s is not an integer: %s\n", k + 1, name, text);
        return false;
      }
      args[k].i = static_cast<int>(v);
    } else if (!parse_text(text, &args[k])) {
      return false;
    }
  }
  void* fn = lib.symbol(*info);
  if (!fn) {
    std::fprintf(stderr, "tolvex-cli: the library has no export %s\n", name);
    return false;
  }
  char* answer = invoke(fn, sig, args);
  if (g_options.print_address)
    std::printf("address=0x%08llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(answer)));
  if (answer) std::fwrite(answer, 1, std::strlen(answer), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 2;
  if (argc >= 2 && (cli_fiscal_subcommand(argv[1], argc - 2, argv + 2, &status) ||
                    cli_ports_subcommand(argv[1], argc - 2, argv + 2, &status)))
    return status;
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
    } else {
      return usage();
    }
  }
  if (argc - k < 2) return usage();

  Library lib;
  if (!lib.open(argv[k])) return 1;
  PlatHooks hooks = {};
  if (g_options.lock_wait_ms >= 0) {
    if (!lib.core()) {
      std::fprintf(stderr, "tolvex-cli: --lock-wait-ms needs LIBRARY -\n");
      return 2;
    }
    hooks.lock_wait_ms = shortened_lock_wait;
    plat_set_hooks(&hooks);
  }

  std::vector<const char*> call;
  for (++k; k <= argc; ++k) {
    if (k == argc || std::strcmp(argv[k], "--") == 0) {
      if (call.empty()) return usage();
      if (!run_call(lib, call)) return 1;
      call.clear();
    } else {
      call.push_back(argv[k]);
    }
  }
  return 0;
}
