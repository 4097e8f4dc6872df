// SPDX-License-Identifier: MIT
// tolvex-hub: one SAT shared by the shop's point-of-sale programs over HTTP.
//
//   tolvex-hub [--config FILE]      serves until SIGTERM or SIGINT
//   tolvex-hub --new-token          prints a new token and the line of its digest for the configuration
//   tolvex-hub --hash-token         reads a token from standard input and prints its SHA-256
//
// The hub owns the device through the library linked into it: POST /v1/<Command> with the
// arguments by name runs the export, one call at a time in order of arrival, and answers the
// text it returned byte for byte. GET /status is the status page.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "activity.h"
#include "api/tool_interface.h"
#include "commands.h"
#include "connection_pool.h"
#include "device_queue.h"
#include "hub_config.h"
#include "status_page.h"

namespace {

const char* const kRawAnswer = "application/x-tolvex-resposta";
const char* const kDefaultConfig = "/etc/tolvex/hub.json";

const char* const kUsage =
    "uso: tolvex-hub [--config ARQUIVO]\n"
    "     tolvex-hub --new-token\n"
    "     tolvex-hub --hash-token < token\n"
    "  --config ARQUIVO  configuração do hub (JSON; padrão /etc/tolvex/hub.json)\n"
    "  --new-token       gera um token novo e mostra o token_sha256 que vai na configuração\n"
    "  --hash-token      lê um token da entrada padrão e mostra o seu token_sha256\n";

using json = nlohmann::json;

int64_t since_ms(DeviceQueue::Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(DeviceQueue::Clock::now() - start).count();
}

void answer_error(httplib::Response& res, int status, const char* code, const std::string& message) {
  res.status = status;
  res.set_content(json{{"erro", code}, {"mensagem", message}}.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

// The answer to a /v1/ call without a known token.
void answer_token_refused(httplib::Response& res) {
  res.set_header("WWW-Authenticate", "Bearer");
  answer_error(res, 401, "token_recusado", "Token ausente ou recusado");
}

// The token of "Authorization: Bearer <token>", or "".
std::string bearer_token(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && strncasecmp(h.c_str(), "Bearer ", 7) == 0) return h.substr(7);
  return std::string();
}

// The arguments are flat ({"x": {"base64": "..."}} is the deepest): a deeper body is refused
// before anything walks it recursively (the call log's dump does).
const int kMaxDepth = 8;
struct TooDeep {};

// The body as JSON: discarded when it is no JSON, and *too_deep when it nests past kMaxDepth.
json parse_body(const std::string& text, bool* too_deep) {
  *too_deep = false;
  try {
    return json::parse(
        text,
        [](int depth, json::parse_event_t, json&) {
          if (depth > kMaxDepth) throw TooDeep();
          return true;
        },
        false);
  } catch (const TooDeep&) {
    *too_deep = true;
    return json(json::value_t::discarded);
  }
}

// The command named by a /v1/ path, as the call log shows it: the word after "/v1/", at most 64
// characters.
std::string command_of(const std::string& path) {
  std::string name;
  for (size_t i = 4; i < path.size() && name.size() < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (!(std::isalnum(c) || c == '_')) break;
    name += path[i];
  }
  return name;
}

// True when a browser's Origin (or, without it, Referer) names another site than the hub at the
// request's own Host. A request with neither (curl, a script) is no cross-site one.
bool from_another_site(const httplib::Request& req, bool tls) {
  const std::string own = std::string(tls ? "https://" : "http://") + req.get_header_value("Host");
  if (req.has_header("Origin")) return req.get_header_value("Origin") != own;
  if (!req.has_header("Referer")) return false;
  const std::string ref = req.get_header_value("Referer");
  return !(ref.compare(0, own.size(), own) == 0 && (ref.size() == own.size() || ref[own.size()] == '/'));
}

// The session numbers of the status page's own queries.
std::atomic<int> g_page_session{static_cast<int>(std::time(nullptr) % 800000) + 100000};

class Hub {
 public:
  // Built before the server runs: the library's configuration is read here, once, while no call
  // can run on the device thread.
  Hub(HubConfig config, std::string working_folder)
      : config_(std::move(config)), working_folder_(std::move(working_folder)) {
    char folder[128] = {0};
    if (SAT_IniValue("LOG", "LogFilePath", folder, KVL_QUIET_MISSING_ITEM | KVL_QUIET_MISSING_SECTION) < 0 ||
        !folder[0])
      std::snprintf(folder, sizeof folder, "%s", "Log");
    library_logs_ = folder[0] == '/' ? std::string(folder) : working_folder_ + "/" + folder;
  }

  bool open_log() { return activity_.open_log(config_.call_log, config_.log_xml); }

  // Before the body is read: a /v1/ call without a known token is answered 401 at once, so that
  // nobody without a token makes the hub read and hold a body.
  httplib::Server::HandlerResponse check_token(const httplib::Request& req, httplib::Response& res) {
    if (req.path.compare(0, 4, "/v1/") != 0 || hub_client_for(config_, bearer_token(req)))
      return httplib::Server::HandlerResponse::Unhandled;
    CallRecord rec;
    rec.when = hub_now();
    rec.command = command_of(req.path);
    rec.client = "-";
    rec.outcome = "token recusado";
    // The body that was not read must not be taken for the next request.
    res.set_header("Connection", "close");
    answer_token_refused(res);
    activity_.note(rec, "", "");
    return httplib::Server::HandlerResponse::Handled;
  }

  void command(const httplib::Request& req, httplib::Response& res) {
    const auto start = DeviceQueue::Clock::now();
    CallRecord rec;
    rec.when = hub_now();
    rec.command = command_of(req.path);
    auto done = [&](const std::string& outcome, const std::string& args_text, const std::string& answer) {
      rec.outcome = outcome;
      rec.ms = static_cast<long>(since_ms(start));
      activity_.note(rec, args_text, answer);
    };

    const HubClient* client = hub_client_for(config_, bearer_token(req));  // check_token let it in
    if (!client) {
      answer_token_refused(res);
      rec.client = "-";
      return done("token recusado", "", "");
    }
    rec.client = client->name;
    const HubCommand* cmd = hub_command(rec.command);
    if (!cmd) {
      answer_error(res, 404, "comando_desconhecido", "Comando desconhecido: " + rec.command);
      return done("comando desconhecido", "", "");
    }
    if (!client->allows(cmd->name)) {
      answer_error(res, 403, "nao_permitido", "O cliente " + client->name + " não pode chamar " + cmd->name);
      return done("não permitido", "", "");
    }
    bool too_deep = false;
    const json body = parse_body(req.body, &too_deep);
    std::vector<HubArg> args;
    const std::string wrong =
        too_deep              ? "o corpo aninha objetos ou listas em mais de " + std::to_string(kMaxDepth) + " níveis"
        : body.is_discarded() ? "o corpo não é JSON"
                              : hub_parse_args(*cmd, body, &args);
    if (!wrong.empty()) {
      answer_error(res, 400, "argumentos_invalidos", wrong);
      return done("argumentos inválidos", "", "");
    }
    rec.session = hub_session_of(*cmd, args);

    int wait_ms = config_.queue_limit_ms;
    const std::string asked = req.get_header_value("X-Tolvex-Wait-Ms");
    if (!asked.empty()) {
      const long v = std::strtol(asked.c_str(), nullptr, 10);
      if (v >= 0 && v < wait_ms) wait_ms = static_cast<int>(v);
    }
    const bool raw = req.get_header_value("Accept").find(kRawAnswer) != std::string::npos;
    std::string answer, b64, wrong_bytes;
    // Every library call of the request (Base64 both ways, the export) runs on the device thread.
    if (!queue_.run(client->name, cmd->name, wait_ms, [&] {
          wrong_bytes = hub_decode_args(*cmd, &args);
          if (!wrong_bytes.empty()) return;
          answer = hub_invoke(*cmd, args);
          if (!raw) b64 = hub_base64(answer);
        })) {
      answer_error(res, 503, "ocupado",
                   "SAT ocupado: a chamada esperou " + std::to_string(wait_ms) + " ms na fila sem ser atendida");
      return done("ocupado", "", "");
    }
    if (!wrong_bytes.empty()) {
      answer_error(res, 400, "argumentos_invalidos", wrong_bytes);
      return done("argumentos inválidos", "", "");
    }
    rec.code = hub_answer_code(answer);
    if (raw) {
      res.set_content(answer, kRawAnswer);
    } else {
      json out = {{"comando", cmd->name},         {"sessao", rec.session},  {"codigo", rec.code},
                  {"resposta", answer},           {"resposta_base64", b64}, {"campos", hub_fields(answer)},
                  {"duracao_ms", since_ms(start)}};
      res.set_content(out.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    }
    done("ok", config_.log_xml ? body.dump(-1, ' ', false, json::error_handler_t::replace) : "", answer);
  }

  void status(const httplib::Request& req, httplib::Response& res, bool tls) {
    bool allowed = false;
    for (const std::string& a : config_.status_from) allowed = allowed || a == req.remote_addr;
    if (!allowed) {
      res.status = 403;
      res.set_content("Página de status disponível apenas nos endereços configurados (status_de).\n",
                      "text/plain; charset=utf-8");
      return;
    }
    // A page of another site must not make a visitor's browser query the SAT.
    if (req.method == "POST" && from_another_site(req, tls)) {
      res.status = 403;
      res.set_content("Consulta recusada: o formulário não veio da própria página de status do hub.\n",
                      "text/plain; charset=utf-8");
      return;
    }
    StatusQuery q;
    if (req.method == "POST") {
      q.asked = true;
      q.consultar_sat = page_query("ConsultarSAT", {});
      const std::string code = req.has_param("codigoDeAtivacao") ? req.get_param_value("codigoDeAtivacao") : "";
      if (!code.empty()) q.status_operacional = page_query("ConsultarStatusOperacional", code);
    }
    StatusLogs logs;
    logs.call_log = activity_.log_path();
    logs.working_folder = working_folder_;
    logs.library_logs = library_logs_;
    res.set_content(status_page_html(config_, activity_, queue_, q, logs, tls), "text/html; charset=utf-8");
  }

  void stop() { queue_.stop(); }

 private:
  // One of the page's on-demand queries, through the queue like any call.
  std::string page_query(const char* name, const std::string& code) {
    const HubCommand* cmd = hub_command(name);
    std::vector<HubArg> args(cmd->params.size());
    args[0].number = g_page_session++;
    if (args.size() > 1) args[1].text = code;
    CallRecord rec;
    rec.when = hub_now();
    rec.client = "página de status";
    rec.command = name;
    rec.session = hub_session_of(*cmd, args);
    const auto start = DeviceQueue::Clock::now();
    std::string answer;
    if (!queue_.run(rec.client, name, config_.queue_limit_ms, [&] { answer = hub_invoke(*cmd, args); })) {
      rec.outcome = "ocupado";
      answer = "SAT ocupado: a consulta esperou mais que o limite da fila";
    } else {
      rec.outcome = "ok";
      rec.code = hub_answer_code(answer);
    }
    rec.ms = static_cast<long>(since_ms(start));
    activity_.note(rec, "", answer);
    return answer;
  }

  HubConfig config_;
  std::string working_folder_;
  std::string library_logs_;  // the library's LogFilePath
  Activity activity_;
  DeviceQueue queue_;
};

// The digest of the token on standard input. A token is the 64 hexadecimal digits --new-token
// prints: anything else (a pasted label such as "token: ...", a cut or doubled token) is refused
// rather than silently hashed into a digest no point-of-sale program will ever match. The input is
// never echoed: it may be a secret.
int hash_token() {
  std::string token;
  std::getline(std::cin, token);
  const char* const blank = " \t\r";
  const size_t first = token.find_first_not_of(blank);
  token = first == std::string::npos ? std::string() : token.substr(first, token.find_last_not_of(blank) - first + 1);
  if (token.empty()) {
    std::fprintf(stderr, "tolvex-hub: nenhum token na entrada padrão\n");
    return 2;
  }
  const bool hex = token.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (token.size() != 64 || !hex) {
    std::fprintf(stderr,
                 "tolvex-hub: a entrada não é um token: tem %zu caracteres%s, e um token tem 64 dígitos hexadecimais\n"
                 "Passe só o token, como tolvex-hub --new-token o mostra, sem rótulo (\"token:\") nem outro texto.\n",
                 token.size(), hex ? "" : ", com algum que não é dígito hexadecimal");
    return 2;
  }
  std::printf("%s\n", hub_hex(hub_token_hash(token)).c_str());
  return 0;
}

int new_token() {
  const std::string token = hub_new_token();
  if (token.empty()) {
    std::fprintf(stderr, "tolvex-hub: o gerador aleatório do sistema falhou\n");
    return 1;
  }
  std::printf("token:        %s\n(no SAT.ini do PDV: [HUB] Token=%s)\n", token.c_str(), token.c_str());
  std::printf("token_sha256: %s\n(na configuração do hub, no cliente)\n", hub_hex(hub_token_hash(token)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path = kDefaultConfig;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (a == "--hash-token") {
      return hash_token();
    } else if (a == "--new-token") {
      return new_token();
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  HubConfig config;
  const std::string wrong = hub_config_load(config_path, &config);
  if (!wrong.empty()) {
    std::fprintf(stderr, "tolvex-hub: %s\n", wrong.c_str());
    return 1;
  }
  if (!config.folder.empty() && chdir(config.folder.c_str()) != 0) {
    std::fprintf(stderr, "tolvex-hub: pasta %s: %s\n", config.folder.c_str(), std::strerror(errno));
    return 1;
  }
  char cwd[PATH_MAX] = {0};
  if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, "%s", ".");
  // The hub owns the SAT: a [HUB] section in its own SAT.ini must never send calls back to a hub.
  SAT_RemoteModeForbid();

  // Every thread started from here on leaves SIGTERM and SIGINT to the one that waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const bool tls = !config.tls_cert.empty();
  std::unique_ptr<httplib::Server> server;
  if (tls)
    server = std::make_unique<httplib::SSLServer>(config.tls_cert.c_str(), config.tls_key.c_str());
  else
    server = std::make_unique<httplib::Server>();
  if (!server->is_valid()) {
    std::fprintf(stderr, "tolvex-hub: certificado ou chave TLS inválidos (%s, %s)\n", config.tls_cert.c_str(),
                 config.tls_key.c_str());
    return 1;
  }
  Hub hub(config, cwd);
  if (!hub.open_log()) {
    std::fprintf(stderr, "tolvex-hub: não foi possível abrir o registro de chamadas %s\n", config.call_log.c_str());
    return 1;
  }
  const int threads = config.threads;
  // As many connections may wait for a worker as there are workers; then the accept loop waits.
  server->new_task_queue = [threads] {
    return new ConnectionPool(static_cast<size_t>(threads), static_cast<size_t>(threads));
  };
  server->set_payload_max_length(size_t{64} << 20);
  server->set_pre_routing_handler(
      [&](const httplib::Request& req, httplib::Response& res) { return hub.check_token(req, res); });
  server->set_read_timeout(10, 0);
  server->set_write_timeout(30, 0);
  server->Post(R"(/v1/(\w+))", [&](const httplib::Request& req, httplib::Response& res) { hub.command(req, res); });
  server->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/status"); });
  server->Get("/status", [&](const httplib::Request& req, httplib::Response& res) { hub.status(req, res, tls); });
  server->Post("/status", [&](const httplib::Request& req, httplib::Response& res) { hub.status(req, res, tls); });

  int port = config.port;
  if (port == 0 ? (port = server->bind_to_any_port(config.listen.c_str())) < 0
                : !server->bind_to_port(config.listen.c_str(), port)) {
    std::fprintf(stderr, "tolvex-hub: não foi possível escutar em %s:%d\n", config.listen.c_str(), config.port);
    return 1;
  }
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->stop();
  });
  std::printf("tolvex-hub: pronto em %s://%s:%d (pasta %s, %zu clientes)\n", tls ? "https" : "http",
              config.listen.c_str(), port, cwd, config.clients.size());
  std::fflush(stdout);
  server->listen_after_bind();
  hub.stop();
  // The waiter still waits when the server ended by itself.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::printf("tolvex-hub: encerrado\n");
  return 0;
}
