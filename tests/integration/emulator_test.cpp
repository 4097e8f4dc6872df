// SPDX-License-Identifier: MIT
// tolvex-emulator as a device, through the library in both builds: each command's answer in its
// published layout with the device's code and message, the device's state following the
// requests, error and busy answers on request, the state file, and the resynchronisation on a
// new command while an answer waits for its ACK.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <regex>

#include "tools_fixture.h"

namespace tolvex_it {
namespace {

class Emulator : public ToolScenario {
 protected:
  void SetUp() override {
    ToolScenario::SetUp();
    write("SAT.ini", serial_ini());
    write("venda.xml", kSaleXml);
    write("venda-outro-ac.xml", std::regex_replace(std::string(kSaleXml), std::regex("SGR-SAT"), "OUTRO-AC"));
  }
  // Runs the calls in one tolvex-cli process; one answer per call.
  std::vector<std::string> calls(const std::vector<std::vector<std::string>>& list) {
    std::vector<std::string> argv;
    for (const auto& c : list) {
      if (!argv.empty()) argv.push_back("--");
      argv.insert(argv.end(), c.begin(), c.end());
    }
    RunResult r = cli(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return answers(r.out);
  }
  // Waits until the emulator's record holds `text`.
  bool recorded_event(const std::string& text, int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (read("emu.rec").find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  // Writes `written` to the port as it is and returns what comes back (the device's ACK, then its
  // answer frame, which is acknowledged).
  std::string raw_exchange(const std::string& written) const {
    const int fd = ::open(com_link().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd < 0) return "";
    struct termios raw;
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    EXPECT_EQ(::write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    std::string got;
    for (int waited = 0; waited < 10000 && (got.size() < 2 || got.back() != '\x03'); waited += 10) {
      struct pollfd pf = {fd, POLLIN, 0};
      if (poll(&pf, 1, 10) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    const std::string ack = "\x06";
    EXPECT_EQ(::write(fd, ack.data(), 1), 1);
    usleep(100000);  // the device takes the ACK before the port closes
    ::close(fd);
    return got;
  }
};

struct Expect {
  std::vector<std::string> call;
  const char* code;  // EEEEE
  size_t fields;     // the layout's field count
  const char* message;
};

void check_table(const std::vector<Expect>& table, const std::vector<std::string>& got) {
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const Expect& e = table[i];
    SCOPED_TRACE(e.call[0] + " " + e.call[1] + ": " + got[i].substr(0, 200));
    const std::vector<std::string> f = split_fields(got[i]);
    ASSERT_GE(f.size(), 3u);
    char session[8];
    std::snprintf(session, sizeof session, "%06d", std::atoi(e.call[1].c_str()));
    // The two queries answer with the answer of another session, as it was.
    const bool carried = (e.call[0] == "ConsultarNumeroSessao" && std::string(e.code).compare(0, 2, "11") != 0) ||
                         (e.call[0] == "ConsultarUltimaSessaoFiscal" && std::string(e.code).compare(0, 2, "19") != 0);
    if (!carried) {
      EXPECT_EQ(f[0], session);
    }
    EXPECT_EQ(f[1], e.code);
    EXPECT_EQ(f.size(), e.fields);
    if (e.message) {
      EXPECT_NE(got[i].find(e.message), std::string::npos);
    }
  }
}

// A new device through a whole life: every command, the checks a device makes, the state it
// keeps (activation, code, signature, block, counter, sessions, last sale).
TEST_F(Emulator, EachCommandAnswersInItsLayoutAndFollowsTheDevicesState) {
  start_emulator({"--new-device"});
  const std::vector<Expect> first = {
      {{"ConsultarSAT", "1"}, "08000", 5, "SAT em operação"},
      {{"EnviarDadosVenda", "2", "12345678", "@file:venda.xml"}, "06002", 6, "SAT ainda não ativado"},
      {{"TrocarCodigoDeAtivacao", "2", "12345678", "1", "novo-codigo", "novo-codigo"},
       "18099",
       5,
       "SAT ainda não ativado"},
      {{"AtivarSAT", "3", "1", "1234", "11111111111111", "35"}, "04099", 5, nullptr},
      {{"AtivarSAT", "4", "1", "12345678", "11111111111111", "35"}, "04000", 6, "Ativado corretamente"},
      {{"AtivarSAT", "5", "1", "12345678", "11111111111111", "35"}, "04003", 5, "SAT já ativado"},
      {{"ConsultarStatusOperacional", "6", "99999999"}, "10001", 5, "Código de ativação inválido"},
      {{"AssociarAssinatura", "7", "12345678", "1671611400017299999999999999", kSignAC}, "13004", 5, nullptr},
      {{"AssociarAssinatura", "8", "12345678", kCnpjValue, kSignAC}, "13000", 5, "Assinatura do AC Registrada"},
      {{"EnviarDadosVenda", "9", "12345678", "<CFe><infCFe></infCFe></CFe>"}, "06010", 6, "validação"},
      {{"EnviarDadosVenda", "10", "12345678", "@file:venda-outro-ac.xml"}, "06004", 6, "Vinculação do AC"},
      {{"EnviarDadosVenda", "11", "12345678", "@file:venda.xml"}, "06000", 12, "Emitido com sucesso"},
      {{"TesteFimAFim", "12", "12345678", "@file:venda.xml"}, "09000", 9, "Emitido com sucesso"},
      {{"ConsultarStatusOperacional", "13", "12345678"}, "10000", 28, "Resposta com Sucesso"},
      {{"ConsultarNumeroSessao", "14", "12345678", "11"}, "06000", 12, nullptr},
      {{"ConsultarNumeroSessao", "15", "12345678", "424242"}, "11003", 5, "Sessão não existe"},
      {{"CancelarUltimaVenda", "16", "12345678", "CFe35261211111111111111599000000010000010000000", "<CFeCanc/>"},
       "07004",
       6,
       "última venda"},
  };
  const std::vector<std::string> a = calls([&] {
    std::vector<std::vector<std::string>> c;
    for (const Expect& e : first) c.push_back(e.call);
    return c;
  }());
  check_table(first, a);
  if (HasFatalFailure() || a.size() != first.size()) return;

  // The sale: its key, number, total, buyer and CF-e XML follow the request.
  const std::vector<std::string> sale = split_fields(a[11]);
  const std::string key = sale[8];
  EXPECT_TRUE(valid_key(key)) << key;
  EXPECT_EQ(key.substr(3, 2), "35");
  EXPECT_EQ(key.substr(9, 14), "11111111111111");
  EXPECT_EQ(key.substr(23, 2), "59");
  EXPECT_EQ(key.substr(34, 6), "000001");
  EXPECT_EQ(sale[2], "0000");
  EXPECT_EQ(sale[9], kSaleTotal);
  EXPECT_EQ(sale[10], "52998224725");
  EXPECT_TRUE(std::regex_match(sale[7], std::regex(R"(20\d{12})"))) << sale[7];
  const std::string xml = decode64(sale[6]);
  EXPECT_NE(xml.find("Id=\"" + key + "\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<vCFe>16.00</vCFe>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<nCFe>000001</nCFe>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<dEmi>" + sale[7].substr(0, 8) + "</dEmi><hEmi>" + sale[7].substr(8) + "</hEmi>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<xProd>Café</xProd>"), std::string::npos) << xml;
  // The end-to-end test: a valid key with the next number, which it does not use up.
  const std::vector<std::string> test = split_fields(a[12]);
  EXPECT_EQ(test[7], "000002");
  EXPECT_TRUE(valid_key(test[8])) << test[8];
  // The status: the last document, the list of documents, not blocked.
  const std::vector<std::string> status = split_fields(a[13]);
  EXPECT_EQ(status[5], "900000001");
  EXPECT_EQ(status[20], key);
  EXPECT_EQ(status[21], key);
  EXPECT_EQ(status[22], key);
  EXPECT_EQ(status[27], "0");
  // The session asked for: its answer as it was given.
  EXPECT_EQ(a[14], a[11]);

  const std::vector<Expect> second = {
      {{"CancelarUltimaVenda", "17", "12345678", key, "@file:canc.xml"}, "07000", 12, "Cupom cancelado com sucesso"},
      {{"CancelarUltimaVenda", "18", "12345678", key, "@file:canc.xml"}, "07004", 6, nullptr},
      {{"ConsultarUltimaSessaoFiscal", "19", "12345678"}, "07000", 12, nullptr},
      {{"BloquearSAT", "20", "12345678"}, "16000", 5, "bloqueado com sucesso"},
      {{"BloquearSAT", "21", "12345678"}, "16002", 5, "já está bloqueado"},
      {{"EnviarDadosVenda", "22", "12345678", "@file:venda.xml"}, "06006", 6, "bloqueado pelo contribuinte"},
      {{"ConsultarStatusOperacional", "23", "12345678"}, "10000", 28, nullptr},
      {{"DesbloquearSAT", "24", "12345678"}, "17000", 5, "desbloqueado com sucesso"},
      {{"DesbloquearSAT", "25", "12345678"}, "17004", 5, "não está bloqueado"},
      {{"TrocarCodigoDeAtivacao", "26", "12345678", "1", "novo-codigo", "outro-codigo"},
       "18099",
       5,
       "o novo código e a confirmação não conferem"},
      {{"TrocarCodigoDeAtivacao", "26", "12345678", "1", "curto", "curto"}, "18099", 5, "menos de 8 caracteres"},
      {{"TrocarCodigoDeAtivacao", "26", "12345678", "1", std::string(33, 'x'), std::string(33, 'x')},
       "18099",
       5,
       "mais de 32 caracteres"},
      {{"TrocarCodigoDeAtivacao", "27", "00000001", "2", "novo-codigo", "novo-codigo"}, "18002", 5, nullptr},
      {{"TrocarCodigoDeAtivacao", "28", "12345678", "1", "novo-codigo", "novo-codigo"}, "18000", 5, "alterado"},
      {{"ConsultarSAT", "29"}, "08000", 5, nullptr},
      {{"ExtrairLogs", "30", "12345678"}, "15001", 5, nullptr},
      {{"ExtrairLogs", "31", "novo-codigo"}, "15000", 6, "Transferência completa"},
      {{"ConfigurarInterfaceDeRede", "32", "novo-codigo", "<config><tipoInter>ETHE</tipoInter></config>"},
       "12000",
       5,
       nullptr},
      {{"ConfigurarInterfaceDeRede", "33", "novo-codigo", "nada"}, "12002", 5, nullptr},
      {{"ComunicarCertificadoICPBRASIL", "34", "novo-codigo", "CERTIFICADO"}, "05000", 5, nullptr},
      {{"AtualizarSoftwareSAT", "35", "novo-codigo"}, "14000", 5, nullptr},
  };
  write("canc.xml", cancel_xml(key));
  const std::vector<std::string> b = calls([&] {
    std::vector<std::vector<std::string>> c;
    for (const Expect& e : second) c.push_back(e.call);
    return c;
  }());
  check_table(second, b);
  if (HasFatalFailure() || b.size() != second.size()) return;
  const std::vector<std::string> canc = split_fields(b[0]);
  EXPECT_TRUE(valid_key(canc[8])) << canc[8];
  EXPECT_NE(canc[8], key);
  EXPECT_EQ(canc[8].substr(34, 6), "000002");
  EXPECT_EQ(canc[9], kSaleTotal);
  const std::string canc_xml = decode64(canc[6]);
  EXPECT_NE(canc_xml.find("chCanc=\"" + key + "\""), std::string::npos) << canc_xml;
  EXPECT_EQ(b[2], b[0]);                   // the last fiscal session: the cancellation
  EXPECT_EQ(split_fields(b[6])[27], "2");  // blocked by the taxpayer
  EXPECT_EQ(decode64(split_fields(b[16])[5]).find("SAT 900000001"), 15u);
}

// Errors and the busy answer on request, and answers from the documented sample file.
TEST_F(Emulator, ErrorBusyAndGivenAnswers) {
  write("respostas.txt", read_source("docs/respostas-exemplo.txt"));
  start_emulator({"--busy", "2", "--error", "TesteFimAFim=09099", "--answers-file", "respostas.txt"});
  const std::vector<std::string> a = calls({{"ConsultarSAT", "1"},
                                            {"EnviarDadosVenda", "2", "12345678", "@file:venda.xml"},
                                            {"ConsultarSAT", "3"},
                                            {"TesteFimAFim", "4", "12345678", "@file:venda.xml"},
                                            {"ConsultarStatusOperacional", "5", "12345678"},
                                            {"EnviarDadosVenda", "6", "12345678", "@file:venda.xml"}});
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], "1|08098|SAT em processamento, tente novamente.||");
  EXPECT_EQ(a[1], "2|06098|0000|SAT em processamento, tente novamente.||");
  EXPECT_EQ(a[2], "000003|08000|SAT em operação||");
  EXPECT_EQ(a[3], "000004|09099|Erro desconhecido||");
  // The sample file's answers: a whole text with the session filled in, and an error code.
  EXPECT_EQ(split_fields(a[4])[1], "10000");
  EXPECT_EQ(split_fields(a[4])[0], "000005");
  EXPECT_EQ(split_fields(a[4]).size(), 28u);
  EXPECT_EQ(a[5], "000006|06010|0000|Erro de validação do conteúdo||");
}

// The state file: a restarted emulator remembers activation, the signature, the counter, the
// sessions and the last sale.
TEST_F(Emulator, StateSurvivesARestart) {
  start_emulator({"--new-device", "--state", path("sat-estado.txt")});
  std::vector<std::string> a = calls({{"AtivarSAT", "1", "1", "codigo-novo", "11111111111111", "35"},
                                      {"AssociarAssinatura", "2", "codigo-novo", kCnpjValue, kSignAC},
                                      {"EnviarDadosVenda", "3", "codigo-novo", "@file:venda.xml"}});
  ASSERT_EQ(a.size(), 3u);
  stop_emulator();
  start_emulator({"--state", path("sat-estado.txt")});
  std::vector<std::string> b = calls({{"ConsultarUltimaSessaoFiscal", "4", "codigo-novo"},
                                      {"ConsultarNumeroSessao", "5", "codigo-novo", "3"},
                                      {"EnviarDadosVenda", "6", "codigo-novo", "@file:venda-outro-ac.xml"},
                                      {"EnviarDadosVenda", "7", "codigo-novo", "@file:venda.xml"},
                                      {"AtivarSAT", "8", "1", "codigo-novo", "11111111111111", "35"}});
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0], a[2]);
  EXPECT_EQ(b[1], a[2]);
  EXPECT_EQ(split_fields(b[2])[1], "06004");
  EXPECT_EQ(split_fields(b[3])[8].substr(34, 6), "000002");
  EXPECT_EQ(split_fields(b[4])[1], "04003");
}

// The state file is replaced through a new file of its own: a link planted at a fixed temporary
// name is not written through.
TEST_F(Emulator, StateFileIsReplacedThroughAFileOfItsOwn) {
  if (is_wine() && !windows_emulator()) GTEST_SKIP() << "the emulator is a native program: once is enough";
  write("vitima", "intocada\n");
  ASSERT_EQ(symlink(path("vitima").c_str(), path("sat-estado.txt.novo").c_str()), 0);
  start_emulator({"--new-device", "--state", path("sat-estado.txt")});
  calls({{"AtivarSAT", "1", "1", "codigo-novo", "11111111111111", "35"}});
  EXPECT_EQ(read("vitima"), "intocada\n");
  EXPECT_NE(read("sat-estado.txt").find("ativado=1\n"), std::string::npos);
  std::vector<std::string> names = list(".");
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.find("sat-estado") != 0; }),
      names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sat-estado.txt", "sat-estado.txt.novo"}));
}

// A client that dies while the device waits for the ACK of its answer: the next client's command
// is taken at once, not swallowed by the wait.
TEST_F(Emulator, NewCommandDuringTheAckWaitIsTakenAtOnce) {
  start_emulator({"--delay-ms", "1500"});
  Process first = start_cli({"ConsultarSAT", "1"});
  ASSERT_TRUE(recorded_event("EV command ConsultarSAT taken"));
  first.kill_now();
  ASSERT_TRUE(recorded_event("EV answer sending 1"));
  RunResult r = cli({"ConsultarSAT", "2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answer(r), "000002|08000|SAT em operação||") << r.out;
  EXPECT_NE(read("emu.rec").find("answer dropped: a new command begins"), std::string::npos);
}

// The frame reading, byte by byte as a client writes it: the tail of a dead sender's command and
// a new command in one write (the new one is answered), and a command whose checksum is the STX
// byte (taken whole, not read as a new command).
TEST_F(Emulator, CutShortCommandAndChecksumStx) {
  if (is_wine() && !windows_emulator()) GTEST_SKIP() << "the emulator is a native program: once is enough";
  // A query whose sum is 0x02: a session number and a field the device does not read.
  std::string stx_sum_query;
  for (char c = ' '; c <= '~' && stx_sum_query.empty(); ++c)
    for (char e = ' '; e <= '~' && stx_sum_query.empty(); ++e) {
      const std::string f = sat_frame(std::string("ConsultarSAT|000005|") + c + e);
      if (f[f.size() - 2] == '\x02') stx_sum_query = f;
    }
  ASSERT_FALSE(stx_sum_query.empty());
  const struct {
    const char* name;
    std::string written;
    std::string session;
  } rows[] = {
      {"cut short, then a new command",
       "\x02"
       "EnviarDadosVenda|000007|12345678|<CFe>" +
           sat_frame("ConsultarSAT|000003"),
       "000003"},
      {"checksum byte STX", stx_sum_query, "000005"},
  };
  start_emulator({});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string got = raw_exchange(row.written);
    EXPECT_EQ(got.substr(0, 2 + row.session.size()), "\x06\x02" + row.session) << got;
  }
}

// Texts the device did not make: a state file whose last sale's key is not a key (edited by
// hand), and a session field that holds the mark of a given answer. Neither stops the device.
TEST_F(Emulator, StrayStateKeyAndSessionMark) {
  if (is_wine() && !windows_emulator()) GTEST_SKIP() << "the emulator is a native program: once is enough";
  write("sat-estado.txt", "ativado=1\ncodigoAtivacao=12345678\nchaveUltimaVenda=abc\n");
  start_emulator({"--state", path("sat-estado.txt"), "--answer", "ConsultarSAT={session}|08000|SAT em operação||"});
  std::vector<std::string> a = calls(
      {{"CancelarUltimaVenda", "1", "12345678", "abc", "<CFeCanc/>"}, {"ConsultarStatusOperacional", "2", "12345678"}});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(split_fields(a[0])[1], "07004") << a[0];
  EXPECT_EQ(split_fields(a[1])[1], "10000") << a[1];
  EXPECT_EQ(read("sat-estado.txt").find("chaveUltimaVenda=abc"), std::string::npos);

  const std::string got = raw_exchange(sat_frame("ConsultarSAT|{session}"));
  EXPECT_EQ(got.substr(0, 18), "\x06\x02{session}|08000|") << got;
}

// A client that dies in the middle of its command leaves the terminal in exclusive mode; once the
// device sees the command stop, anyone who may open the port can open it again (root passes
// exclusive mode anyway, so the open is tried as user nobody).
TEST_F(Emulator, DeadClientsExclusiveModeIsReleased) {
  if (is_wine()) GTEST_SKIP() << "the emulator is a native program: once is enough";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to try the open as another user";
  start_emulator({});
  char device[256] = {};
  ASSERT_GT(readlink(com_link().c_str(), device, sizeof device - 1), 0);
  ASSERT_EQ(chmod(device, 0666), 0);
  const int fd = ::open(com_link().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
  const std::string cut =
      "\x02"
      "ConsultarSAT|0000";
  ASSERT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
  ::close(fd);  // as a killed client's descriptors are closed: exclusive mode stays
  ASSERT_TRUE(recorded_event("command frame stopped"));
  RunResult r = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                     std::string("exec 3<>'") + device + "' && echo opened"});
  EXPECT_EQ(r.out, "opened\n") << r.err;
}

// The serial number given is the device's: in its sale keys (digits 23 to 31 after "CFe"), its
// status, and over the one a state file kept; anything but 9 digits is refused.
TEST_F(Emulator, SerialNumberNamesTheDevice) {
  write("sat-estado.txt", "numeroSerie=900000001\n");
  start_emulator({"--serial", "123456789", "--state", path("sat-estado.txt")});
  const std::vector<std::string> a = calls(
      {{"EnviarDadosVenda", "1", "12345678", "@file:venda.xml"}, {"ConsultarStatusOperacional", "2", "12345678"}});
  ASSERT_EQ(a.size(), 2u);
  const std::string key = split_fields(a[0])[8];
  EXPECT_TRUE(valid_key(key)) << key;
  EXPECT_EQ(key.substr(3 + 22, 9), "123456789") << key;
  EXPECT_EQ(split_fields(a[1])[5], "123456789");
  EXPECT_NE(decode64(split_fields(a[0])[6]).find("<nserieSAT>123456789</nserieSAT>"), std::string::npos);
  for (const char* bad : {"12345678", "1234567890", "12345678x"}) {
    RunResult r = run({emulator_path(), "--link", path("com/com9"), "--serial", bad});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("9 dígitos"), std::string::npos) << r.err;
  }
}

// Every option the emulator takes is in its --help and in the user documentation.
TEST_F(Emulator, EveryOptionIsDocumented) {
  if (is_wine() && !windows_emulator()) GTEST_SKIP() << "the emulator is a native program: once is enough";
  RunResult r = windows_emulator() ? run({"wine", win32_bin() + "/tolvex-emulator.exe", "--help"})
                                   : run({emulator_path(), "--help"});
  EXPECT_EQ(r.exit_code, 0);
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  const std::string docs = read_source("docs/ferramentas.md");
  ASSERT_FALSE(docs.empty());
  for (const char* option : {"--link",
                             "--port",
                             "--record",
                             "--pid-file",
                             "--commands",
                             "--state",
                             "--new-device",
                             "--activation-code",
                             "--serial",
                             "--answer",
                             "--error",
                             "--answers-file",
                             "--busy",
                             "--answer-size",
                             "--bad-checksum",
                             "--stall-after",
                             "--stall-sendings",
                             "--stray-before-stx",
                             "--stray-during-ack",
                             "--nak-piece",
                             "--no-answer",
                             "--delay-ms",
                             "--vanish-after"}) {
    EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    EXPECT_NE(docs.find(std::string("`") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tolvex_it
