// SPDX-License-Identifier: MIT
// The hub's status page: its queries only from its own form, opened only by the hub's own names
// and never inside another page, and the whole page in a real browser.
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "devtools_browser.h"
#include "hub_fixture.h"

namespace tolvex_it {
namespace {

// The status page's query answers a post from the page itself, or from a program that names no
// page; a post that a page of another site makes a browser send is refused.
TEST_F(Hub, StatusQueryOnlyFromTheHubsOwnPage) {
  start_emulator();
  start_hub();
  struct Case {
    std::vector<std::string> headers;
    bool served;
  } cases[] = {
      {{}, true},
      {{"Origin: " + url()}, true},
      {{"Referer: " + url() + "/status"}, true},
      {{"Origin: null"}, false},  // a file:// page
      {{"Origin: http://loja.example"}, false},
      {{"Origin: " + url() + ".loja.example"}, false},
      {{"Referer: http://loja.example/status"}, false},
      {{"Referer: " + url() + "0/status"}, false},
      {{"Origin: http://loja.example", "Referer: " + url() + "/status"}, false},
  };
  size_t served = 0;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"curl", "-sS", "-w", "\n%{http_code}", "-d", "codigoDeAtivacao="};
    for (const std::string& h : c.headers) argv.insert(argv.end(), {"-H", h});
    argv.push_back(url() + "/status");
    RunResult r = run(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string where = c.headers.empty() ? "(none)" : c.headers[0];
    if (c.served) {
      EXPECT_EQ(r.out.substr(r.out.size() - 3), "200") << where;
      ++served;
    } else {
      EXPECT_EQ(r.out.substr(r.out.size() - 3), "403") << where;
      EXPECT_NE(r.out.find("Consulta recusada"), std::string::npos) << r.out;
    }
    EXPECT_EQ(commands_seen().size(), served) << where;
  }
}

// The status page opens only by the hub's own names (a site whose name was pointed at the shop's
// hub must not read it through a visitor's browser), and never inside another page.
TEST_F(Hub, StatusPageOnlyByTheHubsNames) {
  start_emulator();
  extra_config_ = "\"nomes\":[\"hub.loja\", \"192.168.0.20\"],";
  start_hub();
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    const char* status;
  } cases[] = {
      {"127.0.0.1:" + port, "200"},
      {"localhost:" + port, "200"},
      {"[::1]:" + port, "200"},
      {"hub.loja:" + port, "200"},
      {"HUB.LOJA", "200"},
      {"192.168.0.20:" + port, "200"},
      {"loja.example:" + port, "403"},
      {"hub.loja.example", "403"},
      {"127.0.0.2", "403"},
      {"", "403"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"curl", "-sS", "-D", "-", "-o", "/dev/null", "-H", "Host: " + c.host, url() + "/status"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(9, 3), c.status) << c.host << ": " << r.out;
    if (std::string(c.status) == "200") {
      EXPECT_NE(r.out.find("X-Frame-Options: DENY\r\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Content-Security-Policy: default-src 'none'; style-src 'sha256-"), std::string::npos)
          << r.out;
    }
  }
  EXPECT_TRUE(commands_seen().empty());
}

// The status page in a real browser (headless Chromium): the page loaded from the hub, its own
// form filled and sent asks the SAT on demand, and the page shows its labelled fields, the
// clients, the queue, the last sale and cancellation (codes, times, keys, never their XML) and
// where the logs are. The screenshot is kept as an artefact. A page of another site (a file) that
// posts the same form is refused, and asks the SAT nothing.
TEST_F(Hub, StatusPageInARealBrowser) {
  start_emulator();
  start_hub();
  pos_folder("pos1", kTokens[0], url());
  write("pos1/venda.xml", kSaleXml);
  RunResult r = pos("pos1", {"EnviarDadosVenda", "61", "12345678", "@file:venda.xml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string key = field(answers(r.out).at(0), 8);
  write("pos1/canc.xml", cancel_xml(key));
  RunResult c = pos("pos1", {"CancelarUltimaVenda", "62", "12345678", key, "@file:canc.xml"});
  ASSERT_EQ(field(answers(c.out).at(0), 1), "07000") << c.out;
  const std::string sale_xml = field(answers(r.out).at(0), 6);
  ASSERT_GT(sale_xml.size(), 40u);
  ASSERT_EQ(commands_seen().size(), 2u);

  mkdir(path("profile").c_str(), 0700);
  DevToolsBrowser browser;
  ASSERT_TRUE(browser.start(path("profile")));
  const std::string page = browser.open(url() + "/status", 1280, 2200);
  ASSERT_FALSE(page.empty());
  ASSERT_TRUE(browser.wait_for(page, "document.readyState == 'complete' && !!document.querySelector('form')"));
  // As a person would: the activation code typed into the page's field, its button pressed.
  ASSERT_EQ(browser.eval(page,
                         "document.documentElement.dataset.before = '1';"
                         "document.querySelector('input[name=codigoDeAtivacao]').value = '12345678';"
                         "document.querySelector('form button[type=submit]').click(); true"),
            nlohmann::json(true));
  ASSERT_TRUE(browser.wait_for(page, "document.readyState == 'complete' && !document.documentElement.dataset.before"));
  const std::string dom = browser.eval(page, "document.documentElement.outerHTML").get<std::string>();
  for (const char* text : {"Estado do SAT",
                           "ConsultarSAT",
                           "SAT em operação",
                           "ConsultarStatusOperacional",
                           "Número de série do SAT",
                           "900000001",
                           "Estado da rede",
                           "CONECTADO",
                           "Fila",
                           "Em execução: nenhuma chamada",
                           "Clientes",
                           "caixa1",
                           "caixa2",
                           "Últimas vendas e cancelamentos",
                           "Venda",
                           "Cancelamento",
                           "06000",
                           "07000",
                           key.c_str(),
                           "Registros",
                           "calls.log"})
    EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
  EXPECT_EQ(dom.find(sale_xml), std::string::npos) << "the sale's XML is not shown";
  EXPECT_EQ(dom.find(kTokens[0]), std::string::npos);
  EXPECT_EQ(dom.find("12345678"), std::string::npos) << "the activation code is not shown";
  EXPECT_EQ(commands_seen().size(), 4u);

  const std::string artefacts = std::string(TOLVEX_IT_WORK) + "/artefacts";
  mkdir(artefacts.c_str(), 0777);
  const std::string png = unbase64(browser.screenshot_base64(page));
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_GT(png.size(), 20000u);
  std::ofstream(artefacts + "/status-page-" + flavour_name() + ".png", std::ios::binary) << png;

  // Another site's page that posts the form at once.
  write("consultar.html", "<!DOCTYPE html><html><body><form id=\"f\" method=\"post\" action=\"" + url() +
                              "/status\"><input name=\"codigoDeAtivacao\" value=\"12345678\"></form>"
                              "<script>document.getElementById('f').submit();</script></body></html>");
  const std::string other = browser.open("file://" + path("consultar.html"), 1280, 800);
  ASSERT_FALSE(other.empty());
  EXPECT_TRUE(browser.wait_for(other, "document.readyState == 'complete' && !document.getElementById('f')"));
  const nlohmann::json refused = browser.eval(other, "document.body.innerText");
  EXPECT_NE(refused.is_string() ? refused.get<std::string>().find("Consulta recusada") : std::string::npos,
            std::string::npos)
      << refused;
  EXPECT_EQ(commands_seen().size(), 4u) << "the other site's post asked the SAT nothing";
}

}  // namespace
}  // namespace tolvex_it
