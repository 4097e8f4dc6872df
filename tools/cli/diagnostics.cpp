// SPDX-License-Identifier: MIT
// tolvex-cli diagnostico: everything that stands between a point-of-sale program and its SAT,
// checked from the program's folder. The SAT.ini in effect (which file, each value, keys this
// platform ignores, a result folder that does not exist, logs switched off), the port the library
// would choose and a test open of it (naming the process that holds it where the platform can
// say), the named lock (and its holder), and a timed ConsultarSAT. Every problem is one line that
// says what to do; the exit status is 0 only when there is none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "answer_view.h"
#include "api/tool_interface.h"
#include "library.h"
#include "library_codes.h"
#include "platform/platform.h"
#include "port_probe.h"
#include "sessions.h"
#include "subcommands.h"

#if defined(_WIN32)
#include <direct.h>
#define getcwd _getcwd
#else
#include <unistd.h>

#endif

namespace {

struct Report {
  int problems = 0;
  void ok(const std::string& what) { std::printf("  ok: %s\n", what.c_str()); }
  void problem(const std::string& what, const std::string& todo) {
    std::printf("  PROBLEMA: %s. O que fazer: %s.\n", what.c_str(), todo.c_str());
    ++problems;
  }
  void info(const std::string& what) { std::printf("  %s\n", what.c_str()); }
};

std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

struct IniEntry {
  std::string section, key, value;
};

std::vector<IniEntry> ini_entries(std::istream& in) {
  std::vector<IniEntry> out;
  std::string line, section;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out.push_back({section, trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
  }
  return out;
}

// The keys the library reads, from the default SAT.ini it writes.
bool known_key(const IniEntry& e) {
  static const std::vector<IniEntry> defaults = [] {
    std::istringstream in(TolvexIniDefaultText());
    return ini_entries(in);
  }();
  for (const IniEntry& d : defaults)
    if (d.section == e.section && d.key == e.key) return true;
  if (e.section == "HUB") return e.key == "Enable" || e.key == "Url" || e.key == "Token" || e.key == "Timeout";
  return e.section == "SERIAL_PORT_CONFIG" && e.key == "FixarPorta";
}

// A value as the listing shows it: the hub's token never in clear.
std::string shown_value(const IniEntry& e) {
  if (e.section == "HUB" && e.key == "Token" && !e.value.empty()) return "********";
  return e.value;
}

// Whether the library would write no log, by its own reading of [LOG] LogMode. The reading
// changes this process's log settings, so they are put back afterwards: the tool itself logs
// nothing.
bool logs_switched_off() {
  const LogSettings saved = tLog;
  int* const flags[] = {&bErrorLogsEnabled, &bWarningLogsEnabled, &bInfoLogsEnabled, &bTraceLogsEnabled,
                        &bDebugLogsEnabled};
  int saved_flags[5];
  for (int k = 0; k < 5; ++k) saved_flags[k] = *flags[k];
  KVL_SetIniFileLogMode(nullptr, SAT_INI_FILE_NAME);
  const bool off = tLog.ucLogMode == 0;
  tLog = saved;
  for (int k = 0; k < 5; ++k) *flags[k] = saved_flags[k];
  return off;
}

// Why this platform does not use a key the library knows ("" when it does).
const char* ignored_here(const IniEntry& e) {
  if (e.section == "SAT_EMULATOR" && e.key == "SerialPortLinux")
    return "o emulador usa SerialPortWindows em todas as plataformas";
#if defined(_WIN32)
  if (e.section == "VORBANEXO" && e.key == "PathLinux") return "no Windows vale PathWindows";
#else
  if (e.section == "VORBANEXO" && e.key == "PathWindows") return "no Linux vale PathLinux";
#endif
  return "";
}

bool is_folder(const std::string& path) {
  PlatStat st;
  return plat_stat(path.c_str(), &st) && (st.mode & PLAT_S_IFMT) == PLAT_S_IFDIR;
}

// Checks SAT.ini; true when the remote mode is on (the commands go to the hub, not to a port).
bool check_ini(Report* r) {
  const std::string path = current_folder() + PLAT_PATH_SEP + "SAT.ini";
  std::printf("SAT.ini\n");
  std::ifstream in("SAT.ini");
  if (!in) {
    r->problem("não há SAT.ini em " + current_folder() + " (a biblioteca grava um com os padrões na primeira chamada)",
               "rode o tolvex-cli na pasta do programa de caixa, onde fica o SAT.ini dele");
    return false;
  }
  r->info("arquivo: " + path);
  const std::vector<IniEntry> ini = ini_entries(in);
  for (const IniEntry& e : ini) {
    std::string note;
    if (!known_key(e))
      note = "  (ignorada: a biblioteca não lê esta chave)";
    else if (*ignored_here(e))
      note = std::string("  (ignorada nesta plataforma: ") + ignored_here(e) + ")";
    std::printf("    [%s] %s = %s%s\n", e.section.c_str(), e.key.c_str(), shown_value(e).c_str(), note.c_str());
  }
  // The values in effect, with the library's own defaults and readings (a switch is on when its
  // value starts with "1"), loaded by the library's own code.
  UpdateTolvexConfiguration();
  if (logs_switched_off())
    r->problem("os registros estão desligados (LogMode=0 em [LOG]): uma falha não deixará rastro",
               "use LogMode=1 (erros) ou mais em [LOG] do SAT.ini");
  const ToolSettings settings = tool_settings();
  if (settings.result_files) {
    const char* key = settings.result_key;
    const std::string folder = settings.result_folder;
    if (!is_folder(folder))
      r->problem(std::string("a pasta dos arquivos de resultado não existe: ") + folder + " (" + key +
                     " em [VORBANEXO]); as vendas não deixarão seus arquivos .sat",
                 "crie a pasta ou corrija " + std::string(key));
    else
      r->ok(std::string("pasta dos arquivos de resultado: ") + folder);
  }
  if (!settings.remote_mode) return false;
  const std::string url = settings.hub_url;
  r->info("modo remoto ligado ([HUB] Enable=1): os comandos vão para o hub em " + (url.empty() ? "(Url vazia)" : url) +
          ", não para uma porta desta máquina");
  if (url.empty())
    r->problem("[HUB] Url está vazia: os comandos respondem -6007 (configuração do hub inválida)",
               "preencha Url em [HUB] com http:// ou https://, o endereço e a porta do tolvex-hub");
  if (!settings.hub_token)
    r->problem("[HUB] Token está vazio: o hub recusa os comandos (-6002)",
               "preencha Token em [HUB] com o token deste caixa, gerado no hub (tolvex-hub --new-token)");
  return true;
}

// The port the library would use, as the session chooses it; empty when none.
std::string chosen_port(std::string* how) {
  char found[SAT_PORT_NAME_SIZE] = "";
  vListComPorts(found);
  if (found[0]) {
    *how = "encontrada pelo nome amigável (TOLVEX ou KRV-D40) ou por FixarPorta";
    return found;
  }
  bool enabled = false;
  const std::string port = cli_emulator_port(&enabled);
  if (!port.empty()) *how = "a do emulador ([SAT_EMULATOR] Enable=1, SerialPortWindows)";
  return port;
}

// Checks the port; false when it is held by another process.
bool check_port(Report* r) {
  std::printf("Porta\n");
  std::string how;
  const std::string port = chosen_port(&how);
  if (port.empty()) {
    r->problem("nenhuma porta seria usada: nenhum SAT encontrado pelo nome e o emulador desligado",
               "ligue o SAT e confira o cabo (tolvex-cli ports mostra o que a biblioteca vê), ou configure o "
               "emulador em [SAT_EMULATOR]");
    return true;
  }
  r->info("porta escolhida: " + port + ", " + how);
  const size_t com = port.find("COM");
  if (com == std::string::npos || std::atoi(port.c_str() + com + 3) <= 0) {
    r->problem("o nome " + port + " não é de uma porta COMn (a biblioteca responde -2002 ou -2003)",
               "use SerialPortWindows=COMn em [SAT_EMULATOR]");
    return true;
  }
  const PortProbe p = probe_port(port);
  if (!p.device.empty()) r->info("dispositivo: " + p.device);
  switch (p.state) {
    case PortState::Opens:
      r->ok("a porta " + port + " abre");
      return true;
    case PortState::Held:
      r->problem("a porta " + port + " está em uso por " + (p.holder.empty() ? "outro processo" : p.holder),
                 "feche o programa que a usa (outro caixa, um monitor serial) e tente de novo");
      return false;
    case PortState::Missing:
      r->problem("a porta " + port + " não existe" +
                     (p.device.empty() ? std::string(" (erro ") + std::to_string(p.error) + ")"
                                       : ": o link " + p.device + " não leva a um dispositivo"),
                 "ligue o SAT (ou inicie o emulador) ou refaça o link da porta");
      return true;
    case PortState::Fails:
      break;
  }
  r->problem("a porta " + port + " não abre (erro " + std::to_string(p.error) + ")",
             "veja se o dispositivo existe e se o usuário pode abri-lo (grupo dialout)");
  return true;
}

// Checks the named lock; false when another process holds it.
bool check_lock(Report* r) {
  std::printf("Bloqueio nomeado \"%s\"\n", SAT_SESSION_MUTEX_NAME);
  std::string todo = "veja as permissões da pasta do bloqueio";
#if !defined(_WIN32)
  const std::string folder = plat_lock_folder();
  r->info("pasta do bloqueio: " + folder + (std::getenv("TOLVEX_LOCK_DIR") ? " (de TOLVEX_LOCK_DIR)" : ""));
  todo = "a pasta " + folder +
         " precisa existir e o usuário precisa poder escrever nela (a do pacote, /run/tolvex, é criada no boot "
         "com o grupo dialout; sudo systemd-tmpfiles --create tolvex.conf a cria agora), ou aponte TOLVEX_LOCK_DIR "
         "para outra";
#endif
  PlatHandle lock = plat_lock_create(SAT_SESSION_MUTEX_NAME);
  if (!lock) {
    r->problem("não foi possível criar o bloqueio (erro " + std::to_string(plat_last_error()) +
                   "); os comandos respondem -1001",
               todo);
    return true;
  }
  char open_folder[512];
  if (plat_lock_open_to_all(open_folder, sizeof open_folder))
    r->problem(std::string("o bloqueio está numa pasta em que qualquer usuário pode escrever (") + open_folder +
                   "): qualquer usuário da máquina pode tomá-lo e fazer os comandos responderem -1002",
               "use a pasta do pacote, /run/tolvex (root, grupo dialout, 2770), ou aponte TOLVEX_LOCK_DIR para uma "
               "pasta só dos usuários do SAT");
  const uint32_t w = plat_lock_wait(lock, 0);
  const bool free = w == PLAT_WAIT_OBJECT_0 || w == PLAT_WAIT_ABANDONED;
  if (free) {
    plat_lock_release(lock);
    r->ok("o bloqueio está livre");
  } else {
    std::string holder;
#if !defined(_WIN32)
    holder = flock_holder(std::string(plat_lock_folder()) + "/" + SAT_SESSION_MUTEX_NAME);
#endif
    r->problem("o bloqueio está com " + (holder.empty() ? std::string("outro processo") : holder) +
                   ": os comandos esperam 3 s e respondem -1002",
               "espere o outro programa terminar, ou feche-o se estiver travado");
  }
  plat_lock_close(lock);
  return free;
}

void check_call(Report* r, const std::string& lib_path) {
  std::printf("ConsultarSAT\n");
  Library lib;
  if (!lib.open(lib_path.c_str())) {
    r->problem("não foi possível carregar a biblioteca " + lib_path + ": " + lib.error(),
               "indique-a com --lib CAMINHO ou TOLVEX_LIB");
    return;
  }
  const ExportInfo* info = find_export("ConsultarSAT");
  void* fn = info ? lib.symbol(*info) : nullptr;
  if (!fn) {
    r->problem("a biblioteca " + lib_path + " não exporta ConsultarSAT", "use a biblioteca TOLVEX certa");
    return;
  }
  std::vector<Arg> args(1);
  args[0].i = next_session_number();
  const auto start = std::chrono::steady_clock::now();
  const char* text = invoke(*info, fn, args);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const AnswerView v = view_answer("ConsultarSAT", args[0].i, text ? text : "");
  r->info("biblioteca: " + lib_path);
  char took[64];
  std::snprintf(took, sizeof took, "%.0f ms", ms);
  r->info(std::string("resposta em ") + took + ": " + v.text);
  if (answer_exit_status(v) == CLI_EXIT_SUCCESS) {
    r->ok("o SAT respondeu ConsultarSAT com sucesso");
  } else if (v.library_text) {
    std::string what = "a biblioteca respondeu com um erro seu";
    std::string todo = "veja os problemas acima";
    if (v.has_code) {
      const std::vector<const LibraryCode*> m = library_code_meanings(v.code, v.text, static_cast<long>(ms));
      if (!m.empty()) {
        what = std::to_string(v.code) + ": " + m[0]->meaning;
        todo = m[0]->todo;
      }
    }
    r->problem(what, todo);
  } else {
    r->problem("o SAT respondeu com o código de erro " + (v.fields.size() > 1 ? v.fields[1] : std::string("?")),
               "tolvex-cli retorno CODIGO explica o código");
  }
}

// The local mode: the port and the lock, then the call when both are free.
void check_local(Report* r, const std::string& lib_path) {
  const bool port_free = check_port(r);
  const bool lock_free = check_lock(r);
  if (port_free && lock_free)
    check_call(r, lib_path);
  else
    std::printf("ConsultarSAT\n  não feito: %s em uso por outro processo\n",
                port_free ? "o bloqueio está" : "a porta está");
}

}  // namespace

bool cli_diagnostics_subcommand(const char* name, int argc, char** argv, int* exit_status) {
  if (!name || std::strcmp(name, "diagnostico") != 0) return false;
  std::string lib_path;
  for (int k = 0; k < argc; ++k) {
    if (std::strcmp(argv[k], "--lib") == 0 && k + 1 < argc) {
      lib_path = argv[++k];
    } else if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      std::printf(
          "uso: tolvex-cli diagnostico [--lib CAMINHO]\n"
          "Na pasta do programa de caixa: o SAT.ini em vigor, a porta que seria usada (e uma abertura de\n"
          "teste), o bloqueio nomeado e um ConsultarSAT cronometrado. Cada problema sai numa linha\n"
          "\"PROBLEMA: ... O que fazer: ...\". Saída 0 só quando está tudo certo, 1 com problemas.\n");
      *exit_status = 0;
      return true;
    } else {
      std::fprintf(stderr, "tolvex-cli diagnostico: opção desconhecida: %s\n", argv[k]);
      *exit_status = CLI_EXIT_USAGE;
      return true;
    }
  }
  if (lib_path.empty()) {
    const char* e = std::getenv("TOLVEX_LIB");
    lib_path = e && *e ? e : library_next_to_program();
  }
  Report r;
  if (check_ini(&r)) {
    // In the remote mode the library opens no port and takes no lock here: the hub does.
    std::printf("Porta e bloqueio nomeado\n  não verificados: no modo remoto é o hub quem os usa\n");
    check_call(&r, lib_path);
  } else {
    check_local(&r, lib_path);
  }
  std::printf("\n%s\n", r.problems == 0 ? "Tudo certo." : (std::to_string(r.problems) + " problema(s).").c_str());
  std::fflush(stdout);
  *exit_status = r.problems == 0 ? 0 : 1;
  return true;
}
