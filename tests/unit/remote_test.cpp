// SPDX-License-Identifier: MIT
// The remote mode inside the library: the request body, and the texts of a hub that cannot be
// used, through the exports (the hub itself is tested in the integration scenarios).
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <tolvex.h>

#include "api/remote.h"
#include "config/config.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::write_file;

namespace {

TEST(RemoteBody, TextsTravelAsTheyAreOrInBase64) {
  EXPECT_EQ(SAT_RemoteBody({remote_number("numeroSessao", -5), remote_text("codigoDeAtivacao", nullptr)}),
            R"({"numeroSessao":-5,"codigoDeAtivacao":""})");
  EXPECT_EQ(SAT_RemoteBody({remote_text("dadosVenda", "<a b=\"1\">\\\n\t\x01|ção</a>")}),
            "{\"dadosVenda\":\"<a b=\\\"1\\\">\\\\\\n\\t\\u0001|ção</a>\"}");
  // Latin-1 bytes and a lone continuation byte are no UTF-8: every byte goes in Base64.
  EXPECT_EQ(SAT_RemoteBody({remote_text("chave", "a\xe7\xe3")}), R"({"chave":{"base64":"Yefj"}})");
  EXPECT_EQ(SAT_RemoteBody({remote_text("chave", "\x80")}), R"({"chave":{"base64":"gA=="}})");
  // An overlong form and a surrogate are refused as UTF-8 too.
  EXPECT_EQ(SAT_RemoteBody({remote_text("x", "\xc0\xaf")}), R"({"x":{"base64":"wK8="}})");
  EXPECT_EQ(SAT_RemoteBody({remote_text("x", "\xed\xa0\x80")}), R"({"x":{"base64":"7aCA"}})");
}

class Remote : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    tolvex_test::enable_logging('3');
  }
  void TearDown() override {
    gl_tHub = SatHubConfig{};
    SpineTest::TearDown();
  }
  void hub_at(const std::string& url) {
    write_file("SAT.ini",
               std::string(TolvexIniDefaultText()) + "\n[HUB]\nEnable=1\nUrl=" + url + "\nToken=t-123\nTimeout=1\n");
  }
};

TEST_F(Remote, UnusableHubGivesItsTextWithoutTouchingTheSat) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      // Port 1 of the loopback: nobody listens there.
      {"http://127.0.0.1:1", R"(SAT Erro\[-06001\]Win Hub nao encontrado\[http://127.0.0.1:1\] L\[\d{4}\] )"
                             R"(F\[HubCommunicate\] )"},
      {"ftp://127.0.0.1", R"(SAT Erro\[-06007\]Win Configuracao do Hub invalida L\[\d{4}\] F\[HubCommunicate\] )"},
  };
  for (const Case& c : cases) {
    hub_at(c.url);
    gl_tSat = SatState{};  // a fresh start-up reads the file
    char* a = ConsultarSAT(1);
    EXPECT_TRUE(std::regex_match(a, std::regex(c.expected))) << a;
    // A sale's failure reaches its result file as a local one does (none here: files off).
    EXPECT_EQ(EnviarDadosVenda(2, "x", "<CFe/>"), a);
  }
  const std::string t = trace();
  EXPECT_EQ(t.find("Communicate]Win"), std::string::npos) << "no local session ran";
  EXPECT_EQ(t.find("t-123"), std::string::npos);
  // The version is the library's own, hub or no hub.
  EXPECT_STREQ(VersaoDllTolvex(), "TOLVEX DLL Ver. 02.00");
}

#if !defined(_WIN32)
// A loopback HTTP server that answers its connections in turn with the given replies (status,
// content type, body), each after reading the request whole.
class PageServer {
 public:
  struct Page {
    int status;
    std::string type;
    std::string body;
  };
  explicit PageServer(std::vector<Page> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    for (const Page& p : pages_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      size_t head_end = std::string::npos, want = 0;
      for (;;) {
        if (head_end == std::string::npos && (head_end = req.find("\r\n\r\n")) != std::string::npos) {
          const size_t at = req.find("Content-Length: ");
          want = head_end + 4 + (at < head_end ? std::stoul(req.substr(at + 16)) : 0);
        }
        if (head_end != std::string::npos && req.size() >= want) break;
        const ssize_t r = read(c, buf, sizeof buf);
        if (r <= 0) break;
        req.append(buf, static_cast<size_t>(r));
      }
      const std::string out = "HTTP/1.1 " + std::to_string(p.status) + " X\r\nContent-Type: " + p.type +
                              "\r\nContent-Length: " + std::to_string(p.body.size()) + "\r\nConnection: close\r\n\r\n" +
                              p.body;
      for (size_t at = 0; at < out.size();) {
        const ssize_t w = write(c, out.data() + at, out.size() - at);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
      }
      close(c);
    }
  }
  std::vector<Page> pages_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

bool zero_past_text(const char* r) {
  for (size_t i = std::strlen(r) + 1; i < sizeof gl_sSatPkt; ++i)
    if (gl_sSatPkt[i] != '\0') return false;
  return true;
}
#endif

// A hub whose connections are never taken (its machine drops them): when no connection is made
// within [HUB] Timeout the call ends as a hub not found, since nothing was sent.
TEST_F(Remote, ConnectionNotMadeInTimeIsAHubNotFound) {
#if defined(_WIN32)
  GTEST_SKIP() << "the full listener of this test is POSIX only";
#else
  // A listener with no room left: its one place in the queue taken, the kernel drops new SYNs.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n), 0);
  const int first = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&a), n), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  hub_at(url);
  gl_tSat = SatState{};
  const std::string answer = ConsultarSAT(1);
  close(first);
  close(listener);
  EXPECT_EQ(answer.rfind("SAT Erro[-06001]Win Hub nao encontrado[" + url + "]", 0), 0u) << answer;
#endif
}

// A hub's answers and error pages of any length leave the buffer zero past the text that the
// caller gets, at that call and at the next.
TEST_F(Remote, BufferIsZeroPastTheTextAfterEveryHubReply) {
#if defined(_WIN32)
  GTEST_SKIP() << "the loopback page server of this test is POSIX only";
#else
  const std::string raw = "application/x-tolvex-resposta";
  PageServer hub({{200, raw, "000001|" + std::string(100000, 'A')},
                  {200, raw, "654321|OK"},
                  {503, "text/html", std::string(50000, 'E')},
                  {200, "text/html", std::string(40000, 'H')},
                  {200, raw, "000005|ok"}});
  hub_at(hub.url());
  gl_tSat = SatState{};
  const struct {
    int session;
    const char* expected;  // the start of the text
  } calls[] = {
      {1, "000001|AAAA"}, {2, "654321|OK"}, {3, "SAT Erro[-06005]"}, {4, "SAT Erro[-06006]"}, {5, "000005|ok"}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.session);
    char* a = ConsultarSAT(c.session);
    EXPECT_EQ(std::string(a).rfind(c.expected, 0), 0u) << std::string(a).substr(0, 80);
    EXPECT_TRUE(zero_past_text(a));
  }
#endif
}

}  // namespace
