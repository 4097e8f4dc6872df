// SPDX-License-Identifier: MIT
// tolvex-cli for people, from outside in both builds: a point-of-sale session through the
// per-command subcommands, their output and exit statuses, and diagnostico on each problem it
// names (a dangling port link, a port held by another process, the lock held, a missing result
// folder, logs switched off).
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "tools_fixture.h"

namespace tolvex_it {
namespace {

class CliTools : public ToolScenario {
 protected:
  void SetUp() override {
    ToolScenario::SetUp();
    write("SAT.ini", serial_ini());
    write("venda.xml", std::string(kSaleXml) + "\n");  // as an editor saves it
    write("assinatura.txt", kSignAC);
  }
  // Waits until the emulator's record holds `text`.
  bool recorded_event(const std::string& text, int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (read("emu.rec").find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  static bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }
};

// Activate, associate, sell, query the session, cancel, query the last fiscal session: what a
// point-of-sale program does on its first day, as support staff would type it.
TEST_F(CliTools, PosSessionThroughTheSubcommands) {
  start_emulator({"--new-device"});
  std::set<std::string> sessions;
  auto step = [&](const std::vector<std::string>& args, int status) {
    RunResult r = tool(args);
    EXPECT_EQ(r.exit_code, status) << args[0] << "\n" << r.out << r.err;
    std::map<std::string, std::string> f = labelled(r.out);
    EXPECT_TRUE(std::regex_match(f["numeroSessao"], std::regex(R"(\d{6})"))) << r.out;
    sessions.insert(f["numeroSessao"]);
    return f;
  };

  auto f = step({"ativar-sat", "--codigo-ativacao", "12345678", "--cnpj", "11111111111111", "--uf", "SP"}, 0);
  EXPECT_EQ(f["EEEEE"], "04000 (SAT Ativado Corretamente)");
  EXPECT_EQ(f["mensagem"], "Ativado corretamente");
  EXPECT_FALSE(f["CSR"].empty());
  set_env("TOLVEX_CODIGO_ATIVACAO", "12345678");
  f = step({"associar-assinatura", "--cnpj", kCnpjValue, "--assinatura", "@assinatura.txt"}, 0);
  EXPECT_EQ(f["EEEEE"].substr(0, 5), "13000");
  f = step({"enviar-dados-venda", "--dados", "@venda.xml"}, 0);
  EXPECT_EQ(f["EEEEE"], "06000 (Emitido com sucesso + conteudo notas)");
  EXPECT_EQ(f["CCCC"], "0000");
  EXPECT_EQ(f["mensagem"], "Emitido com sucesso + conteúdo notas.");
  EXPECT_EQ(f["valorTotalCFe"], kSaleTotal);
  EXPECT_EQ(f["CPFCNPJValue"], "52998224725");
  const std::string key = f["chaveConsulta"];
  const std::string sale_session = f["numeroSessao"];
  EXPECT_TRUE(valid_key(key)) << key;
  EXPECT_TRUE(has(f["arquivoCFeBase64"], "caracteres; --raw mostra tudo, --xml mostra o XML")) << f["arquivoCFeBase64"];

  f = step({"consultar-numero-sessao", "--sessao-consultada", sale_session}, 0);
  EXPECT_EQ(f["chaveConsulta"], key);
  EXPECT_EQ(f["numeroSessao"], sale_session);

  // The cancellation's data from standard input.
  Process canc = start(tool_argv({"cancelar-ultima-venda", "--chave", key, "--dados", "-"}));
  canc.send(cancel_xml(key));
  RunResult r = canc.finish();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  f = labelled(r.out);
  EXPECT_EQ(f["EEEEE"].substr(0, 5), "07000");
  EXPECT_EQ(f["valorTotalCFe"], kSaleTotal);
  const std::string canc_key = f["chaveConsulta"];
  EXPECT_TRUE(valid_key(canc_key) && canc_key != key) << canc_key;
  sessions.insert(f["numeroSessao"]);

  r = tool({"consultar-ultima-sessao-fiscal", "--xml"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> xml = answers(r.out);
  ASSERT_EQ(xml.size(), 1u) << r.out;
  EXPECT_EQ(xml[0].compare(0, 5, "<?xml"), 0) << xml[0];
  EXPECT_TRUE(has(xml[0], "<CFeCanc><infCFe Id=\"" + canc_key + "\" chCanc=\"" + key + "\"")) << xml[0];

  r = tool({"consultar-sat", "--json", "--session", "4242"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "{\"comando\": \"ConsultarSAT\", \"sessao\": 4242, \"origem\": \"sat\", \"codigo\": 8000, "
                  "\"mensagemCatalogo\": \"SAT em operacao\", \"campos\": {\"numeroSessao\": \"004242\", "
                  "\"EEEEE\": \"08000\", \"mensagem\": \"SAT em operação\", \"cod\": \"\", \"mensagemSEFAZ\": "
                  "\"\"}, \"resposta\": \"004242|08000|SAT em operação||\"}"))
      << r.out;
  r = tool({"consultar-sat", "--raw"});
  EXPECT_TRUE(std::regex_match(answers(r.out).at(0), std::regex(R"(\d{6}\|08000\|SAT em operação\|\|)"))) << r.out;

  // Every session number differs (the query answered with the sale's own), and the state file
  // keeps all eight that were used, the one given on the command line among them.
  EXPECT_EQ(sessions.size(), 4u);
  const std::vector<std::string> kept = lines(read("sessoes"));
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), 8u) << read("sessoes");
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_NE(std::find(kept.begin(), kept.end(), "4242"), kept.end());
  for (const std::string& s : sessions)
    EXPECT_NE(std::find(kept.begin(), kept.end(), std::to_string(std::atoi(s.c_str()))), kept.end()) << s;
}

// A generated session number is none of those the state file lists: with every other number
// used, the one left comes out; afterwards the file keeps the last hundred.
TEST_F(CliTools, GeneratedSessionAvoidsTheNumbersUsed) {
  start_emulator({});
  std::string used;
  for (int n = 1; n <= 999999; ++n)
    if (n != 424242) used += std::to_string(n) + "\n";
  write("sessoes", used);
  RunResult r = tool({"consultar-sat", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\"sessao\": 424242,")) << r.out;
  const std::vector<std::string> kept = lines(read("sessoes"));
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.back(), "424242");
}

// The list of used numbers is replaced through a new file of its own: a link planted at a fixed
// temporary name is not written through, and several runs at once leave a whole list behind.
TEST_F(CliTools, SessionListIsReplacedThroughAFileOfItsOwn) {
  start_emulator({});
  write("vitima", "intocada\n");
  ASSERT_EQ(symlink(path("vitima").c_str(), path("sessoes.novo").c_str()), 0);
  std::vector<Process> runs;
  for (int k = 0; k < 4; ++k) runs.push_back(start(tool_argv({"consultar-sat"})));
  for (Process& p : runs) p.finish();
  RunResult r = tool({"consultar-sat", "--session", "424242"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read("vitima"), "intocada\n");
  EXPECT_EQ(lines(read("sessoes")).back(), "424242");
  std::vector<std::string> names = list(".");
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.find("sessoes") != 0; }),
              names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sessoes", "sessoes.novo"}));
  for (const std::string& l : lines(read("sessoes"))) EXPECT_TRUE(std::regex_match(l, std::regex(R"(\d{1,6})"))) << l;
}

// Exit statuses: 0 success, 1 an error code of the device, 2 a text of the library's own, 3 usage.
TEST_F(CliTools, ExitStatusesAndTheLibrarysOwnTexts) {
  start_emulator({});
  RunResult r = tool({"enviar-dados-venda", "--codigo-ativacao", "errado00", "--dados", "@venda.xml"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(labelled(r.out)["EEEEE"], "06001 (Codigo de ativacao invalido)");
  r = tool({"enviar-dados-venda", "--codigo-ativacao", "12345678"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(has(r.err, "falta a opção --dados")) << r.err;
  r = tool({"consultar-sat", "--sem-isso"});
  EXPECT_EQ(r.exit_code, 3);
  r = tool({"consultar-sat", "--lib", path("nada.so")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(has(r.err, "não foi possível carregar a biblioteca")) << r.err;
  r = tool({"enviar-dados-venda", "--codigo-ativacao", "12345678", "--dados", "@nao-existe.xml"});
  EXPECT_EQ(r.exit_code, 3);
  r = tool({"enviar-dados-venda", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(has(r.out, "--dados VALOR  (ou --data)")) << r.out;

  stop_emulator();  // the link stays behind, dangling
  write("SAT.ini", serial_ini({"Enable=1|Enable=0"}));
  r = tool({"consultar-sat"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(has(r.out, "erro da biblioteca: SAT Erro[-01000]Win SAT Nao encontrado!!!")) << r.out;
  EXPECT_TRUE(has(r.out, "código: -1000\no que houve: nenhum SAT encontrado")) << r.out;
  r = tool({"consultar-sat", "--json"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(has(r.out, "\"origem\": \"biblioteca\", \"codigo\": -1000, \"explicacao\": [{\"oQueHouve\": \"nenhum"))
      << r.out;
}

// --confirmacao left out is the new code as it was taken: "@@" undone once, a file read once (even
// when its text begins with '@').
TEST_F(CliTools, ConfirmationDefaultsToTheNewCodeAsTaken) {
  start_emulator({});
  write("novo.txt", "@nao-existe\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"trocar-codigo-de-ativacao", "--codigo-ativacao", "12345678", "--novo-codigo",
                                 "@@abcdefgh"},
        {"trocar-codigo-de-ativacao", "--codigo-ativacao", "@@abcdefgh", "--novo-codigo", "@novo.txt"},
        {"consultar-status-operacional", "--codigo-ativacao", "@@nao-existe"}}) {
    RunResult r = tool(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << " " << args[2] << "\n" << r.out << r.err;
  }
}

// While the SAT takes its time, a terminal on standard error shows the wait against the time-out.
TEST_F(CliTools, ProgressLineOnATerminal) {
  if (is_wine()) GTEST_SKIP() << "Wine's console rewrites what a Windows program writes to a terminal";
  start_emulator({"--delay-ms", "1500"});
  RunResult r = run({"script", "-qec", tool_argv({"consultar-sat"})[0] + " consultar-sat", "/dev/null"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\rConsultarSAT: aguardando o SAT, 1,\d s de 10 s)"))) << r.out;
  EXPECT_TRUE(has(r.out, "EEEEE:          08000 (SAT em operacao)")) << r.out;
  // Without a terminal, no such line.
  r = tool({"consultar-sat"});
  EXPECT_FALSE(has(r.err, "aguardando")) << r.err;
}

TEST_F(CliTools, DiagnosticoAllWell) {
  start_emulator({});
  RunResult r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ok: a porta COM7 abre")) << r.out;
  EXPECT_TRUE(has(r.out, "ok: o bloqueio está livre")) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(resposta em \d+ ms: \d{6}\|08000\|SAT em operação\|\|)")))
      << r.out;
  EXPECT_TRUE(has(r.out, "[SAT_EMULATOR] SerialPortLinux = /dev/ttyVSP0  (ignorada nesta plataforma")) << r.out;
  EXPECT_TRUE(has(r.out, "\nTudo certo.\n")) << r.out;
}

TEST_F(CliTools, DiagnosticoDanglingPortLink) {
  link_com(7, path("sumiu"));  // the device the link named is gone
  RunResult r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: a porta COM7 não existe")) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: -1000: a porta do SAT não existe: a abertura falhou na hora")) << r.out;
}

// A port that does not open: the library's text is the same whether the port is missing or held,
// and the time the call took tells which one the advice is for.
TEST_F(CliTools, PortThatDoesNotOpenIsExplainedByTheTimeItTook) {
  link_com(7, path("sumiu"));  // the port does not exist: the call fails at once
  RunResult r = tool({"consultar-sat"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(has(r.out, "SAT Erro[-01000]Win Erro de Comunicacao com SAT")) << r.out;
  EXPECT_TRUE(has(r.out, "o que houve: a porta do SAT não existe")) << r.out;
  EXPECT_FALSE(has(r.out, "feche o programa")) << r.out;
  r = tool({"consultar-sat", "--json"});
  EXPECT_TRUE(has(r.out, "\"explicacao\": [{\"oQueHouve\": \"a porta do SAT não existe")) << r.out;

  if (is_wine()) GTEST_SKIP() << "Wine opens a serial port a second time while another process holds it";
  // The port held by another process: the library tries three times, 10 s apart.
  start_emulator({});
  const std::string device = lines(run({"readlink", "-f", com_link()}).out).at(0);
  Process holder = spawn({"flock", "-x", device, "sh", "-c", "echo held; exec sleep 120"}, dir(), {});
  ASSERT_TRUE(holder.wait_for_line("held", 10000));
  r = tool({"consultar-sat"}, 90000);
  holder.kill_now();
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(has(r.out, "o que houve: a porta do SAT não abriu em três tentativas de 10 s: outro programa")) << r.out;
  EXPECT_TRUE(has(r.out, "o que fazer: feche o programa que usa a porta")) << r.out;
}

TEST_F(CliTools, DiagnosticoPortHeldByAnotherProcess) {
  if (is_wine())
    GTEST_SKIP() << "Wine opens a serial port a second time while another process holds it (no share-mode check "
                    "across processes), so no Windows program can see the holder there";
  write("SAT.ini", serial_ini({"ConsultarSAT                  =  20"}));
  start_emulator({"--no-answer"});
  Process holder = start_cli({"ConsultarSAT", "1"});  // waits for an answer that never comes
  ASSERT_TRUE(recorded_event("EV no answer"));
  RunResult r = tool({"diagnostico"});
  holder.kill_now();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex(R"(PROBLEMA: a porta COM7 está em uso por processo \d+ \(tolvex-cli\))")))
      << r.out;
  EXPECT_TRUE(has(r.out, "não feito: a porta está em uso por outro processo")) << r.out;
}

TEST_F(CliTools, DiagnosticoLockHeld) {
  start_emulator({});
  Process holder = start_cli({"hold-lock", "60000"});
  ASSERT_TRUE(holder.wait_for_line("locked"));
  RunResult r = tool({"diagnostico"});
  holder.kill_now();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  if (is_wine())
    EXPECT_TRUE(has(r.out, "PROBLEMA: o bloqueio está com outro processo")) << r.out;
  else
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(PROBLEMA: o bloqueio está com processo \d+ \(tolvex-cli\))")))
        << r.out;
  EXPECT_TRUE(has(r.out, "ok: a porta COM7 abre")) << r.out;
}

// The lock's folder is shown; one that any user can write, or one that cannot be made, is a
// problem with what to do about it.
TEST_F(CliTools, DiagnosticoLockFolder) {
  if (is_wine()) GTEST_SKIP() << "the Windows lock is a named mutex, not a file";
  start_emulator({});
  RunResult r = tool({"diagnostico"});
  EXPECT_TRUE(has(r.out, "pasta do bloqueio: " + lock_dir() + " (de TOLVEX_LOCK_DIR)")) << r.out;
  EXPECT_FALSE(has(r.out, "qualquer usuário pode escrever")) << r.out;

  ASSERT_EQ(mkdir(path("shared").c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
  set_env("TOLVEX_LOCK_DIR", path("shared"));
  r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: o bloqueio está numa pasta em que qualquer usuário pode escrever (" +
                             path("shared") + "): qualquer usuário da máquina pode tomá-lo"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ok: o SAT respondeu ConsultarSAT com sucesso")) << r.out;

  set_env("TOLVEX_LOCK_DIR", path("falta/tolvex"));
  r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out,
                  "PROBLEMA: não foi possível criar o bloqueio (erro 2); os comandos respondem -1001. O que "
                  "fazer: a pasta " +
                      path("falta/tolvex") + " precisa existir"))
      << r.out;
}

TEST_F(CliTools, DiagnosticoMissingResultFolderAndLogsOff) {
  start_emulator({});
  write("SAT.ini", serial_ini({"LogMode=3|LogMode=0", "Enable=0|Enable=1", "PathLinux=" + path("nao-existe"),
                               "PathWindows=Z:" + path("nao-existe")}));
  RunResult r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: a pasta dos arquivos de resultado não existe: ")) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: os registros estão desligados (LogMode=0 em [LOG])")) << r.out;
  EXPECT_TRUE(has(r.out, "ok: o SAT respondeu ConsultarSAT com sucesso")) << r.out;
}

// Empty or absent keys take the library's defaults, and its switches look at the first character
// only: "Enable=1 (sim)" switches the result files on, "LogMode=00" the logs off.
TEST_F(CliTools, DiagnosticoReadsTheIniAsTheLibraryDoes) {
  start_emulator({});
  std::string ini = serial_ini({"LogMode=3|LogMode=00", "PathLinux=", "PathWindows="});
  const std::string from = "Enable=0\n\n#\n# LogMode";  // the [VORBANEXO] switch
  ini.replace(ini.find(from), from.size(), "Enable=1 (sim)\n\n#\n# LogMode");
  write("SAT.ini", ini);
  RunResult r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: os registros estão desligados")) << r.out;
  const std::string folder = is_wine() ? "C:\\ProgramData\\Vorbanexo\\Cupons\\New" : "/etc/Vorbanexo/Cupons/New";
  EXPECT_TRUE(has(r.out, "a pasta dos arquivos de resultado não existe: " + folder + " (") ||
              has(r.out, "ok: pasta dos arquivos de resultado: " + folder + "\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ok: o SAT respondeu ConsultarSAT com sucesso")) << r.out;
}

// The remote mode: the [HUB] keys are the library's, the token is never shown, and the port and
// the lock of this machine are not what the calls use.
TEST_F(CliTools, DiagnosticoRemoteMode) {
  write("SAT.ini", serial_ini() + "[HUB]\nEnable=1\nUrl=http://127.0.0.1:1\nToken=segredo123\nTimeout=2\n");
  RunResult r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_FALSE(has(r.out + r.err, "segredo123")) << r.out;
  EXPECT_TRUE(has(r.out, "    [HUB] Token = ********\n")) << r.out;
  for (const char* line : {"    [HUB] Enable = 1\n", "    [HUB] Url = http://127.0.0.1:1\n", "    [HUB] Timeout = 2\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  EXPECT_TRUE(has(r.out, "modo remoto ligado ([HUB] Enable=1): os comandos vão para o hub em http://127.0.0.1:1"))
      << r.out;
  EXPECT_TRUE(has(r.out, "não verificados: no modo remoto")) << r.out;
  EXPECT_FALSE(has(r.out, "porta COM7")) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: -6001: ")) << r.out;

  write("SAT.ini", serial_ini() + "[HUB]\nEnable=1\nUrl=\nToken=\n");
  r = tool({"diagnostico"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: [HUB] Url está vazia")) << r.out;
  EXPECT_TRUE(has(r.out, "PROBLEMA: [HUB] Token está vazio")) << r.out;
}

}  // namespace
}  // namespace tolvex_it
