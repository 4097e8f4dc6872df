// The remote mode inside the library: the request body, and the texts of a hub that cannot be
// used, through the exports (the hub itself is tested in the integration scenarios).
#include <cstring>
#include <regex>
#include <string>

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

}  // namespace
