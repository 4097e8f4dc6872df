// SPDX-License-Identifier: MIT
// tolvex-hub.exe as a Windows service under Wine: installed, started by the service control
// manager, serving a point-of-sale process, then stopped and removed.
#include "hub_fixture.h"

namespace tolvex_it {
namespace {

class HubService : public Hub {
 protected:
  void SetUp() override {
    Hub::SetUp();
    if (!windows_hub()) GTEST_SKIP() << "the Windows service is tolvex-hub.exe's (TOLVEX_IT_HUB=exe)";
  }
  void TearDown() override {
    if (installed_) wine({win32_bin() + "/tolvex-hub.exe", "--remover-servico"});
    Hub::TearDown();
  }
  RunResult wine(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "WINEPREFIX=" + wine_prefix_path(), "WINEDEBUG=-all", "wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, 60000);
  }
  bool installed_ = false;
};

TEST_F(HubService, InstalledStartedServesAndRemoved) {
  start_emulator();
  start_hub();  // writes hub.json and links COM7, then gives way to the service
  stop_hub();
  RunResult in = wine({win32_bin() + "/tolvex-hub.exe", "--instalar-servico", "--config", path("hub.json")});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  installed_ = true;
  EXPECT_NE(in.out.find("serviço tolvex-hub instalado"), std::string::npos) << in.out;
  RunResult again = wine({win32_bin() + "/tolvex-hub.exe", "--instalar-servico", "--config", path("hub.json")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("já está instalado"), std::string::npos) << again.err;

  ASSERT_EQ(wine({"sc", "start", "tolvex-hub"}).exit_code, 0);
  pos_folder("pos1", kTokens[0], url());
  std::string first;
  for (int i = 0; i < 60; ++i) {
    first = answers(pos("pos1", {"ConsultarSAT", std::to_string(100 + i)}).out).at(0);
    if (first.find("|08000|") != std::string::npos) break;
    usleep(250000);  // the service is still starting
  }
  EXPECT_NE(first.find("|08000|"), std::string::npos) << first;
  EXPECT_NE(read("calls.log").find("cliente=caixa1 comando=ConsultarSAT"), std::string::npos) << read("calls.log");

  RunResult out = wine({win32_bin() + "/tolvex-hub.exe", "--remover-servico"});
  EXPECT_EQ(out.exit_code, 0) << out.out << out.err;
  installed_ = out.exit_code != 0;
  RunResult gone = pos("pos1", {"ConsultarSAT", "200"});
  EXPECT_NE(answers(gone.out).at(0).find("SAT Erro[-06001]Win Hub nao encontrado"), std::string::npos) << gone.out;
  RunResult twice = wine({win32_bin() + "/tolvex-hub.exe", "--remover-servico"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("não está instalado"), std::string::npos) << twice.err;
}

}  // namespace
}  // namespace tolvex_it
