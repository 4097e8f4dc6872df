// SPDX-License-Identifier: MIT
// tolvex-cli's per-command subcommands: one for each command of the SAT function set, with named
// options in place of the export's argument order, a session number made up when none is given,
// texts from files or standard input, and the answer shown for people (or scripts).
//
//   tolvex-cli enviar-dados-venda --codigo-ativacao 12345678 --dados @venda.xml
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "answer_view.h"
#include "library.h"
#include "progress.h"
#include "sessions.h"
#include "subcommands.h"

namespace {

// One named option of a command: the export's argument it fills.
struct Param {
  const char* option;    // as the SAT function set names the argument
  const char* alias;     // the English name
  char kind;             // 'i' integer, 's' text, 'u' a UF (code, abbreviation or name)
  const char* fallback;  // value when not given: null (required), "" (empty), "=OPTION" (another option's
                         // value), "$NAME" (an environment variable's)
  const char* help;
};

constexpr Param kCode = {"--codigo-ativacao", "--activation-code", 's', "$TOLVEX_CODIGO_ATIVACAO",
                         "código de ativação do SAT (padrão: $TOLVEX_CODIGO_ATIVACAO)"};
constexpr Param kSale = {"--dados", "--data", 's', nullptr, "XML da venda (CF-e de entrada): TEXTO, @ARQUIVO ou -"};

struct DeviceCommand {
  const char* name;
  const char* exported;
  const char* summary;
  Param params[4];
  int count;
};

const DeviceCommand kCommands[] = {
    {"ativar-sat",
     "AtivarSAT",
     "ativa o SAT (e define o código de ativação)",
     {{"--sub-comando", "--sub-command", 'i', "1", "1: certificado AC-SAT SEFAZ, 2: ICP-Brasil, 3: renovação"},
      {"--codigo-ativacao", "--activation-code", 's', nullptr, "código de ativação a definir (8 a 32 caracteres)"},
      {"--cnpj", "--cnpj", 's', nullptr, "CNPJ do contribuinte (14 dígitos)"},
      {"--uf", "--uf", 'u', nullptr, "UF do contribuinte: código IBGE (35), sigla (SP) ou nome"}},
     4},
    {"comunicar-certificado-icpbrasil",
     "ComunicarCertificadoICPBRASIL",
     "envia ao SAT o certificado ICP-Brasil",
     {kCode, {"--certificado", "--certificate", 's', nullptr, "certificado: TEXTO, @ARQUIVO ou -"}},
     2},
    {"enviar-dados-venda", "EnviarDadosVenda", "emite um CF-e de venda", {kCode, kSale}, 2},
    {"cancelar-ultima-venda",
     "CancelarUltimaVenda",
     "cancela a última venda",
     {kCode,
      {"--chave", "--key", 's', nullptr, "chave do CF-e a cancelar (\"CFe\" e 44 dígitos)"},
      {"--dados", "--data", 's', nullptr, "XML do cancelamento: TEXTO, @ARQUIVO ou -"}},
     3},
    {"consultar-sat", "ConsultarSAT", "pergunta se o SAT está em operação", {}, 0},
    {"teste-fim-a-fim", "TesteFimAFim", "emite um CF-e de teste (sem valor fiscal)", {kCode, kSale}, 2},
    {"consultar-status-operacional", "ConsultarStatusOperacional", "estado de operação do SAT", {kCode}, 1},
    {"consultar-numero-sessao",
     "ConsultarNumeroSessao",
     "a resposta que o SAT deu a uma sessão",
     {kCode, {"--sessao-consultada", "--queried-session", 'i', nullptr, "número da sessão a consultar"}},
     2},
    {"configurar-interface-de-rede",
     "ConfigurarInterfaceDeRede",
     "configura a rede do SAT",
     {kCode, {"--dados", "--data", 's', nullptr, "XML de configuração da rede: TEXTO, @ARQUIVO ou -"}},
     2},
    {"associar-assinatura",
     "AssociarAssinatura",
     "vincula o aplicativo comercial (AC) ao SAT",
     {kCode,
      {"--cnpj", "--cnpj", 's', nullptr, "CNPJ da software house e do contribuinte (28 dígitos)"},
      {"--assinatura", "--signature", 's', nullptr, "assinatura do AC (signAC): TEXTO, @ARQUIVO ou -"}},
     3},
    {"atualizar-software-sat", "AtualizarSoftwareSAT", "atualiza o software do SAT", {kCode}, 1},
    {"extrair-logs", "ExtrairLogs", "extrai os registros do SAT", {kCode}, 1},
    {"bloquear-sat", "BloquearSAT", "bloqueia o SAT", {kCode}, 1},
    {"desbloquear-sat", "DesbloquearSAT", "desbloqueia o SAT", {kCode}, 1},
    {"trocar-codigo-de-ativacao",
     "TrocarCodigoDeAtivacao",
     "troca o código de ativação",
     {{"--codigo-ativacao", "--activation-code", 's', "$TOLVEX_CODIGO_ATIVACAO",
       "código atual (opção 1) ou de emergência (opção 2)"},
      {"--opcao", "--option", 'i', "1", "1: código de ativação, 2: código de emergência"},
      {"--novo-codigo", "--new-code", 's', nullptr, "novo código de ativação"},
      {"--confirmacao", "--confirmation", 's', "=--novo-codigo", "confirmação do novo código (padrão: o mesmo)"}},
     4},
    {"consultar-ultima-sessao-fiscal",
     "ConsultarUltimaSessaoFiscal",
     "a resposta da última venda ou cancelamento",
     {kCode},
     1},
};

const DeviceCommand* find_command(const char* name) {
  for (const DeviceCommand& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

int usage_error(const DeviceCommand& c, const std::string& what) {
  std::fprintf(stderr, "tolvex-cli %s: %s\n(tolvex-cli %s --help mostra as opções)\n", c.name, what.c_str(), c.name);
  return CLI_EXIT_USAGE;
}

void print_command_help(const DeviceCommand& c) {
  std::printf("uso: tolvex-cli %s [OPÇÕES]\n%s (%s).\n\nOpções do comando:\n", c.name, c.summary, c.exported);
  for (int i = 0; i < c.count; ++i) {
    const Param& p = c.params[i];
    std::printf("  %s VALOR  (ou %s)\n      %s%s\n", p.option, p.alias, p.help, p.fallback ? "" : " [obrigatória]");
  }
  if (c.count == 0) std::printf("  (nenhuma)\n");
  std::printf(
      "\nOpções gerais:\n"
      "  --session N   número de sessão (padrão: seis dígitos aleatórios que não repetem os últimos\n"
      "                usados, guardados em $TOLVEX_CLI_STATE ou no arquivo do usuário)\n"
      "  --lib CAMINHO a biblioteca (padrão: $TOLVEX_LIB, senão a que está ao lado do tolvex-cli)\n"
      "  --json        a resposta em JSON, para scripts\n"
      "  --raw         a resposta como a biblioteca a devolveu\n"
      "  --xml         só o XML do CF-e da resposta, decodificado do Base64\n"
      "\nTextos: @ARQUIVO lê o arquivo, - lê a entrada padrão (sem a quebra de linha final),\n"
      "@@x é o texto @x.\n"
      "Saída: 0 sucesso do SAT, 1 erro do SAT, 2 texto de erro da própria biblioteca, 3 uso errado.\n");
}

bool read_all(std::istream& in, std::string* out) {
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  if (!out->empty() && out->back() == '\n') out->pop_back();
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return true;
}

// A text value: "@PATH" a file's contents, "-" standard input, "@@x" the text "@x".
bool text_value(const std::string& v, std::string* out, std::string* error) {
  if (v == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::ios::sync_with_stdio(true);
    std::ostringstream ss;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) ss.write(chunk, static_cast<std::streamsize>(n));
    std::istringstream in(ss.str());
    return read_all(in, out);
  }
  if (v.compare(0, 2, "@@") == 0) {
    *out = v.substr(1);
    return true;
  }
  if (!v.empty() && v[0] == '@') {
    std::ifstream in(v.substr(1), std::ios::binary);
    if (!in) {
      *error = "não foi possível ler o arquivo " + v.substr(1);
      return false;
    }
    return read_all(in, out);
  }
  *out = v;
  return true;
}

bool int_value(const std::string& v, int* out) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX) return false;
  *out = static_cast<int>(n);
  return true;
}

struct Request {
  std::string lib;
  int session = -1;
  AnswerFormat format = AnswerFormat::Labelled;
  std::vector<std::string> values;  // per parameter; "\x01" for not given
  bool help = false;
};

const std::string kUnset = "\x01";

// Reads the options; returns an empty text on success, else what is wrong.
std::string parse_options(const DeviceCommand& c, int argc, char** argv, Request* r) {
  r->values.assign(static_cast<size_t>(c.count), kUnset);
  for (int k = 0; k < argc; ++k) {
    std::string opt = argv[k];
    std::string value;
    bool inline_value = false;
    const size_t eq = opt.find('=');
    if (opt.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = opt.substr(eq + 1);
      opt = opt.substr(0, eq);
      inline_value = true;
    }
    auto take = [&](std::string* out) -> bool {
      if (inline_value) {
        *out = value;
        return true;
      }
      if (k + 1 >= argc) return false;
      *out = argv[++k];
      return true;
    };
    if (opt == "--help" || opt == "-h") {
      r->help = true;
      return "";
    }
    if (opt == "--json" || opt == "--raw" || opt == "--xml") {
      r->format = opt == "--json" ? AnswerFormat::Json : opt == "--raw" ? AnswerFormat::Raw : AnswerFormat::Xml;
      continue;
    }
    if (opt == "--lib") {
      if (!take(&r->lib)) return "--lib precisa de um caminho";
      continue;
    }
    if (opt == "--session") {
      std::string v;
      if (!take(&v) || !int_value(v, &r->session) || r->session < 0)
        return "--session precisa de um número de sessão (0 a 999999)";
      continue;
    }
    int found = -1;
    for (int i = 0; i < c.count; ++i)
      if (opt == c.params[i].option || opt == c.params[i].alias) found = i;
    if (found < 0) return "opção desconhecida: " + opt;
    if (!take(&r->values[static_cast<size_t>(found)])) return opt + " precisa de um valor";
  }
  return "";
}

// The export's arguments from the options; an empty text on success, else what is wrong.
std::string build_args(const DeviceCommand& c, const Request& r, std::vector<Arg>* args) {
  args->assign(static_cast<size_t>(c.count) + 1, Arg());
  (*args)[0].i = r.session;
  for (int i = 0; i < c.count; ++i) {
    const Param& p = c.params[i];
    std::string v = r.values[static_cast<size_t>(i)];
    Arg& a = (*args)[static_cast<size_t>(i) + 1];
    if (v == kUnset) {
      if (!p.fallback) return std::string("falta a opção ") + p.option;
      if (p.fallback[0] == '=') {
        // Another option's value as it was taken (a file already read, "@@" already undone): it
        // is not read a second time.
        for (int j = 0; j < i; ++j)
          if (std::strcmp(c.params[j].option, p.fallback + 1) == 0) a = (*args)[static_cast<size_t>(j) + 1];
        continue;
      }
      if (p.fallback[0] == '$') {
        const char* e = std::getenv(p.fallback + 1);
        if (!e) return std::string("falta a opção ") + p.option + " (ou a variável " + (p.fallback + 1) + ")";
        v = e;
      } else {
        v = p.fallback;
      }
    }
    std::string error;
    if (p.kind == 's') {
      if (!text_value(v, &a.s, &error)) return std::string(p.option) + ": " + error;
    } else if (p.kind == 'u') {
      a.i = cli_uf_code(v.c_str());
      if (a.i < 0) return std::string(p.option) + ": UF desconhecida: " + v;
    } else if (!int_value(v, &a.i)) {
      return std::string(p.option) + " precisa de um número inteiro: " + v;
    }
    a.s = p.kind == 's' ? a.s : std::to_string(a.i);
  }
  return "";
}

int run_command(const DeviceCommand& c, int argc, char** argv) {
  Request r;
  std::string error = parse_options(c, argc, argv, &r);
  if (!error.empty()) return usage_error(c, error);
  if (r.help) {
    print_command_help(c);
    return CLI_EXIT_SUCCESS;
  }
  if (r.session > 999999) return usage_error(c, "--session vai de 0 a 999999");
  if (r.session < 0)
    r.session = next_session_number();
  else
    note_session_number(r.session);
  std::vector<Arg> args;
  error = build_args(c, r, &args);
  if (!error.empty()) return usage_error(c, error);

  if (r.lib.empty()) {
    const char* e = std::getenv("TOLVEX_LIB");
    r.lib = e && *e ? e : library_next_to_program();
  }
  Library lib;
  if (!lib.open(r.lib.c_str())) {
    std::fprintf(
        stderr,
        "tolvex-cli: não foi possível carregar a biblioteca %s: %s\n(indique-a com --lib CAMINHO ou TOLVEX_LIB)\n",
        r.lib.c_str(), lib.error().c_str());
    return CLI_EXIT_USAGE;
  }
  const ExportInfo* info = find_export(c.exported);
  void* fn = info ? lib.symbol(*info) : nullptr;
  if (!fn) {
    std::fprintf(stderr, "tolvex-cli: a biblioteca %s não exporta %s\n", r.lib.c_str(), c.exported);
    return CLI_EXIT_USAGE;
  }
  std::string answer;
  const auto start = std::chrono::steady_clock::now();
  {
    ProgressLine progress(c.exported);
    const char* text = invoke(*info, fn, args);
    answer = text ? text : "";
  }
  const auto took = std::chrono::steady_clock::now() - start;
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the answer's bytes (UTF-8) as they are
#endif
  AnswerView v = view_answer(c.exported, r.session, answer);
  v.elapsed_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  if (!print_answer(v, r.format)) {
    std::fprintf(stderr, "tolvex-cli %s: a resposta não traz o XML de um CF-e (arquivoCFeBase64)\n", c.name);
    const int status = answer_exit_status(v);
    return status == CLI_EXIT_SUCCESS ? CLI_EXIT_DEVICE_ERROR : status;
  }
  std::fflush(stdout);
  return answer_exit_status(v);
}

}  // namespace

void cli_print_device_commands() {
  for (const DeviceCommand& c : kCommands) std::printf("  %-32s %s\n", c.name, c.summary);
}

bool cli_device_subcommand(const char* name, int argc, char** argv, int* exit_status) {
  const DeviceCommand* c = name ? find_command(name) : nullptr;
  if (!c) return false;
  *exit_status = run_command(*c, argc, argv);
  return true;
}
