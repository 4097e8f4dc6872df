// SPDX-License-Identifier: MIT
// The hub attacked by whoever is on the shop's network: heads and bodies without bounds, slow and
// idle connections, floods from one address. Each attack is answered with its status (or its
// connection closed) and the device sees nothing; real calls go on being served meanwhile. The
// hub's peak memory under each attack is printed ("[hub memória]") for tests/RELIABILITY.md.
#include <fcntl.h>
#include <netinet/tcp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "hub_fixture.h"

namespace tolvex_it {
namespace {

// A connection to the hub on 127.0.0.1:port from the loopback address `from`; -1 when refused.
int connect_from(const std::string& from, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src = {};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &src.sin_addr);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  timeval tv = {20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (bind(s, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Everything the hub sends on `s` until it closes the connection (or 20 s pass).
std::string read_all(int s) {
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  return answer;
}

// The status of an HTTP answer ("431"), or "" for none.
std::string status_of(const std::string& answer) {
  return answer.compare(0, 9, "HTTP/1.1 ") == 0 && answer.size() >= 12 ? answer.substr(9, 3) : std::string();
}

// Sends `head`, then `filler` again and again until `total` bytes went or the hub stops taking
// them, while reading what the hub answers.
std::string attack(int port, const std::string& head, const std::string& filler, size_t total) {
  const int s = connect_from("127.0.0.1", port);
  if (s < 0) return "(no connection)";
  std::string answer;
  std::thread reader([&] { answer = read_all(s); });
  ssize_t n = send(s, head.data(), head.size(), MSG_NOSIGNAL);
  for (size_t sent = head.size(); n > 0 && sent < total && !filler.empty(); sent += static_cast<size_t>(n))
    n = send(s, filler.data(), filler.size(), MSG_NOSIGNAL);
  shutdown(s, SHUT_WR);
  reader.join();
  close(s);
  return answer;
}

// The hub's peak resident memory since the last reset_peak(), in MiB.
double peak_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

const size_t kMiB = size_t{1} << 20;

class HubLimits : public Hub {
 protected:
  void SetUp() override {
    Hub::SetUp();
    if (is_wine() && !windows_hub()) GTEST_SKIP() << "the hub's own bounds do not depend on the point-of-sale build";
  }
  std::string post_head(const std::string& command, const std::string& token, const std::string& more) const {
    return "POST /v1/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") + more;
  }
};

// Each attack gets its status before the hub holds more than its bounds, or its connection is
// closed; none reaches the device, and the hub's memory stays bounded.
TEST_F(HubLimits, HostileRequestsAreRefusedBeforeTheDevice) {
  start_emulator();
  start_hub();
  const std::string tok = kTokens[0];
  std::string many_fields;
  for (int i = 0; i < 100; ++i) many_fields += "X-Campo-" + std::to_string(i) + ": v\r\n";
  struct Attack {
    const char* name;
    std::string head, filler;
    size_t total;
    const char* status;  // "" when the hub just closes the connection
  } attacks[] = {
      {"733 MiB de cabeçalhos", post_head("ConsultarSAT", "", ""), std::string(40, 'X') + ": 1\r\n", 733 * kMiB, "431"},
      {"512 MiB sem quebra de linha", "GET /", std::string(65536, 'a'), 512 * kMiB, "431"},
      {"100 campos de cabeçalho", post_head("ConsultarSAT", tok, many_fields + "Content-Length: 2\r\n\r\n{}"), "", 0,
       "431"},
      {"caminho de 3000 bytes", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "", 0,
       "414"},
      {"10 GB anunciados sem token", post_head("EnviarDadosVenda", "", "Content-Length: 10000000000\r\n\r\n"),
       std::string(65536, ' '), 64 * kMiB, "401"},
      {"10 GB anunciados com token", post_head("EnviarDadosVenda", tok, "Content-Length: 10000000000\r\n\r\n"),
       std::string(65536, ' '), 64 * kMiB, "413"},
      {"venda acima do limite anunciada", post_head("EnviarDadosVenda", tok, "Content-Length: 15000000\r\n\r\n"),
       std::string(65536, ' '), 15000000, "413"},
      {"consulta acima de 16 KiB anunciada", post_head("ConsultarSAT", tok, "Content-Length: 20000\r\n\r\n"),
       std::string(20000, ' '), 20000, "413"},
      {"corpo em pedaços acima do limite", post_head("ConsultarSAT", tok, "Transfer-Encoding: chunked\r\n\r\n"),
       "1000\r\n" + std::string(4096, ' ') + "\r\n", 2 * kMiB, "413"},
      {"dois Content-Length", post_head("ConsultarSAT", tok, "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} "), "",
       0, "400"},
      {"nada de HTTP", "OLA MUNDO\r\n\r\n", "", 0, "400"},
      {"handshake TLS no hub sem TLS", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "", 0, "400"},
      {"página de status por outro nome", "GET /status HTTP/1.1\r\nHost: loja.example:8650\r\n\r\n", "", 0, "403"},
      {"comando desconhecido", post_head("FormatarSAT", tok, "Content-Length: 2\r\n\r\n{}"), "", 0, "404"},
  };
  for (const Attack& a : attacks) {
    reset_peak(hub_.pid());
    const std::string answer = attack(port_, a.head, a.filler, a.total);
    EXPECT_EQ(status_of(answer), a.status) << a.name << ": " << answer.substr(0, 300);
    EXPECT_TRUE(commands_seen().empty()) << a.name;
    std::printf("[hub memória] %-36s HTTP %s  pico %.1f MiB\n", a.name, a.status, peak_mib(hub_.pid()));
    EXPECT_LT(peak_mib(hub_.pid()), 512.0) << a.name;
  }
  // The hub still serves.
  write("body.json", "{\"numeroSessao\":9}");
  RunResult r = run(curl_post(url() + "/v1/ConsultarSAT", tok, path("body.json")));
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "200") << r.out;
  EXPECT_EQ(commands_seen().size(), 1u);
}

// Bodies in flight share one memory budget: of sixteen 12 MiB sales announced at once, those past
// it are answered 503 "ocupado" at once; the others are read and answered (400 here: no JSON).
TEST_F(HubLimits, BodiesInFlightShareOneBudget) {
  start_emulator();
  start_hub();
  const size_t kSize = 12 * kMiB;
  const int kBodies = 16;
  const size_t kFit = (size_t{64} << 20) / kSize;  // the default budget, 64 MiB
  reset_peak(hub_.pid());
  std::vector<int> socks;
  for (int i = 0; i < kBodies; ++i) {
    const int s = connect_from("127.0.0." + std::to_string(2 + i % 4), port_);
    ASSERT_GE(s, 0);
    const std::string head =
        post_head("EnviarDadosVenda", kTokens[i % 3], "Content-Length: " + std::to_string(kSize) + "\r\n\r\n");
    ASSERT_EQ(send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    socks.push_back(s);
  }
  // Those refused are answered without their body (the others wait for theirs).
  const auto answered = [&](int i) {
    char c;
    return recv(socks[i], &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  };
  size_t refused = 0;
  for (int tries = 0; tries < 200 && refused < kBodies - kFit; ++tries) {
    usleep(50000);
    refused = 0;
    for (int i = 0; i < kBodies; ++i) refused += answered(i);
  }
  std::vector<std::string> answers(kBodies);
  std::vector<int> waiting;
  for (int i = 0; i < kBodies; ++i) {
    if (!answered(i)) {
      waiting.push_back(i);
      continue;
    }
    shutdown(socks[i], SHUT_WR);
    answers[i] = read_all(socks[i]);
  }
  EXPECT_EQ(waiting.size(), kFit);
  const std::string body = std::string(kSize - 1, ' ') + "x";
  std::vector<std::thread> senders;
  for (int i : waiting)
    senders.emplace_back([&, i] {
      timeval tv = {30, 0};
      setsockopt(socks[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      (void)!send(socks[i], body.data(), body.size(), MSG_NOSIGNAL);
      answers[i] = read_all(socks[i]);
    });
  for (std::thread& t : senders) t.join();
  size_t busy = 0, read = 0;
  for (int i = 0; i < kBodies; ++i) {
    close(socks[i]);
    const std::string st = status_of(answers[i]);
    busy += st == "503" && answers[i].find("\"erro\":\"ocupado\"") != std::string::npos;
    read += st == "400" && answers[i].find("o corpo não é JSON") != std::string::npos;
  }
  EXPECT_EQ(busy, kBodies - kFit);
  EXPECT_EQ(read, kFit);
  EXPECT_TRUE(commands_seen().empty());
  std::printf("[hub memória] %-36s pico %.1f MiB\n", "16 vendas de 12 MiB ao mesmo tempo", peak_mib(hub_.pid()));
  EXPECT_LT(peak_mib(hub_.pid()), 512.0);
}

// One address may hold only so many connections: past them its new ones are closed at once,
// while every other address is served as usual.
TEST_F(HubLimits, ConnectionsPerAddressAreLimited) {
  start_emulator();
  extra_config_ = "\"conexoes_por_endereco\":8,";
  start_hub();
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(connect_from("127.0.0.5", port_));
  for (int s : held) ASSERT_GE(s, 0);
  const int extra = connect_from("127.0.0.5", port_);
  ASSERT_GE(extra, 0);
  const std::string head = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!send(extra, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(extra), "") << "the ninth connection of one address is closed unanswered";
  close(extra);
  pos_folder("pos1", kTokens[0], url());
  RunResult r = pos("pos1", {"ConsultarSAT", "81"});
  EXPECT_EQ(answers(r.out).at(0).substr(0, 13), "000081|08000|") << r.out;
  for (int s : held) close(s);
}

// 300 connections that send their head one byte at a time, or nothing at all, from ten
// addresses: the point-of-sale calls beside them are served as usual. The latency of plain calls
// without and with them is printed ("[hub latência]") for tests/RELIABILITY.md.
TEST_F(HubLimits, SlowConnectionsDoNotHoldRealCalls) {
  start_emulator();
  start_hub();
  write("body.json", "{\"numeroSessao\":7}");
  const auto timed_calls = [&](int n, std::vector<double>* ms) {  // sorted, with the earlier ones
    for (int i = 0; i < n; ++i) {
      RunResult r = run({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "-H",
                         std::string("Authorization: Bearer ") + kTokens[0], "--data-binary", "@" + path("body.json"),
                         url() + "/v1/ConsultarSAT"});
      EXPECT_EQ(r.out.substr(0, 3), "200") << r.out << r.err;
      ms->push_back(std::atof(r.out.substr(4).c_str()) * 1000);
    }
    std::sort(ms->begin(), ms->end());
  };
  std::vector<double> before, during;
  timed_calls(20, &before);

  const int kSlow = 300;
  std::vector<int> socks(kSlow, -1);
  const auto from = [](int i) { return "127.0.0." + std::to_string(2 + i % 10); };
  const std::string head = "POST /v1/EnviarDadosVenda HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ";
  for (int i = 0; i < kSlow; ++i) socks[i] = connect_from(from(i), port_);
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  // Every second each even connection sends one more byte of its head; the odd ones stay idle.
  // A connection the hub ends (its head's time is up) is opened again.
  std::thread slow([&] {
    for (size_t tick = 0; !stop; ++tick) {
      for (int i = 0; i < kSlow && !stop; ++i) {
        if (socks[i] >= 0 && i % 2 == 0 && send(socks[i], &head[tick % head.size()], 1, MSG_NOSIGNAL) == 1) continue;
        char c;
        if (socks[i] >= 0 && i % 2 == 1 && recv(socks[i], &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) continue;
        if (socks[i] >= 0) close(socks[i]);
        socks[i] = connect_from(from(i), port_);
        ++reopened;
      }
      for (int k = 0; k < 10 && !stop; ++k) usleep(100000);
    }
  });
  sleep(2);
  // TOLVEX_HUB_SLOW_SECONDS (the long reliability run) keeps calling that long, past the heads'
  // time limit, so that the hub ends slow connections and they come back.
  const char* secs = std::getenv("TOLVEX_HUB_SLOW_SECONDS");
  const auto until = Clock::now() + std::chrono::seconds(secs ? std::atoi(secs) : 0);
  do {
    timed_calls(20, &during);
  } while (Clock::now() < until);
  pos_folder("pos1", kTokens[1], url());
  std::vector<std::string> calls;
  for (int k = 0; k < 10; ++k) {
    if (k) calls.push_back("--");
    calls.insert(calls.end(), {"ConsultarSAT", std::to_string(900 + k)});
  }
  RunResult r = pos("pos1", calls);
  stop = true;
  slow.join();
  for (int s : socks)
    if (s >= 0) close(s);
  const std::vector<std::string> ls = answers(r.out);
  ASSERT_EQ(ls.size(), 10u) << r.out;
  for (int k = 0; k < 10; ++k) EXPECT_EQ(field(ls[k], 1), "08000") << ls[k];
  const auto figures = [](const std::vector<double>& ms) {
    char text[128];
    std::snprintf(text, sizeof text, "%zu chamadas, mediana %.1f ms, p95 %.1f ms, máximo %.1f ms", ms.size(),
                  ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return std::string(text);
  };
  std::printf("[hub latência] sem conexões lentas: %s\n", figures(before).c_str());
  std::printf("[hub latência] com %d conexões lentas: %s (%d reabertas)\n", kSlow, figures(during).c_str(),
              reopened.load());
  EXPECT_EQ(commands_seen().size(), 30u + during.size());
}

// Configurations that would open more than they say are refused at start: a tls section with an
// empty certificate or key (it would serve plain HTTP), and any tls section for tolvex-hub.exe. A
// client without a list of commands may call none of them.
TEST_F(HubLimits, ConfigurationThatOpensTooMuch) {
  struct Case {
    std::string config, message;
  } cases[] = {
      {"{\"tls\":{\"certificado\":\"\",\"chave\":\"\"}}", "a seção tls pede certificado e chave"},
      {"{\"tls\":{\"certificado\":\"c.pem\"}}", "a seção tls pede certificado e chave"},
      {"{\"tls\":{}}", "a seção tls pede certificado e chave"},
  };
  for (const Case& c : cases) {
    write("bad.json", c.config);
    RunResult r = run({native_bin() + "/tolvex-hub", "--config", path("bad.json")});
    EXPECT_EQ(r.exit_code, 1) << c.config;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.config << ": " << r.err;
  }

  if (windows_hub()) {
    // tolvex-hub.exe serves plain HTTP only, and says so rather than ignore the section.
    write("tls.json", "{\"tls\":{\"certificado\":\"c.pem\",\"chave\":\"k.pem\"}}");
    RunResult r = run({"env", "WINEPREFIX=" + wine_prefix_path(), "WINEDEBUG=-all", "wine",
                       win32_bin() + "/tolvex-hub.exe", "--config", path("tls.json")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("esta versão do hub atende apenas HTTP, sem TLS"), std::string::npos) << r.err;
  }

  start_emulator();
  start_hub();
  stop_hub();
  // The same hub with one more client, whose entry lists no commands.
  Process h = spawn({native_bin() + "/tolvex-hub", "--hash-token"}, dir(), {});
  h.send("5e3b0c4f9a7d21e8b6c4a0f3d2e1b9a8c7f6e5d4c3b2a1908f7e6d5c4b3a2910\n");
  const std::string digest_no_list = h.finish(10000).out.substr(0, 64);
  std::string config = read("hub.json");
  config.insert(config.find("\"clientes\":[") + 12,
                "{\"nome\":\"semlista\",\"token_sha256\":\"" + digest_no_list + "\"},");
  write("hub.json", config);
  hub_ = spawn({native_bin() + "/tolvex-hub", "--config", path("hub.json")}, dir(),
               {{"TOLVEX_COM_DIR", path("com")}, {"TOLVEX_LOCK_DIR", lock_dir()}});
  ASSERT_TRUE(hub_.wait_for_line("tolvex-hub: pronto em " + url() + " (pasta " + path("hub") + ", 5 clientes)", 20000))
      << hub_.out();
  pos_folder("pos1", "5e3b0c4f9a7d21e8b6c4a0f3d2e1b9a8c7f6e5d4c3b2a1908f7e6d5c4b3a2910", url());
  RunResult r = pos("pos1", {"ConsultarSAT", "91", "--", "EnviarDadosVenda", "92", "x", "<CFe/>"});
  ASSERT_EQ(answers(r.out).size(), 2u) << r.out;
  for (const std::string& a : answers(r.out))
    EXPECT_NE(a.find("SAT Erro[-06003]Win Comando nao permitido pelo Hub"), std::string::npos) << r.out;
  EXPECT_TRUE(commands_seen().empty());
}

// Heads and bodies have their time: a connection that sends nothing, a head that trickles in, a
// body (with a valid token) that trickles in are each ended when their time is up, and the
// device sees nothing. The limits are shortened to 2 s through the configuration.
TEST_F(HubLimits, SlowHeadsAndBodiesAreEnded) {
  start_emulator();
  extra_config_ = "\"limite_cabecalho_s\":2,\"limite_corpo_s\":2,";
  start_hub();
  struct Slow {
    const char* name;
    std::string start, trickle;
  } slow[] = {
      {"conexão parada", "", ""},
      {"cabeçalho a conta-gotas", "POST /v1/ConsultarSAT HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ", "a"},
      {"corpo a conta-gotas", post_head("EnviarDadosVenda", kTokens[0], "Content-Length: 1000\r\n\r\n"), " "},
  };
  for (const Slow& s : slow) {
    const int c = connect_from("127.0.0.1", port_);
    ASSERT_GE(c, 0);
    (void)!send(c, s.start.data(), s.start.size(), MSG_NOSIGNAL);
    const auto t0 = Clock::now();
    bool open = true;
    // A byte every 300 ms until the hub ends the connection (at most 60 s).
    while (open && Clock::now() - t0 < std::chrono::seconds(60)) {
      usleep(300000);
      char b;
      const ssize_t n = recv(c, &b, 1, MSG_DONTWAIT);
      open = n < 0 && errno == EAGAIN;
      if (open && !s.trickle.empty()) open = send(c, s.trickle.data(), 1, MSG_NOSIGNAL) == 1;
    }
    close(c);
    EXPECT_FALSE(open) << s.name << ": still open after 60 s";
    EXPECT_TRUE(commands_seen().empty()) << s.name;
  }
}

}  // namespace
}  // namespace tolvex_it
