// SPDX-License-Identifier: MIT
// The exported functions: the command each one sends, the shared buffer, null and over-long
// arguments, and the version answer.
#include <tolvex.h>

#include <cstring>
#include <new>
#include <string>

#include "api/exports.h"
#include "spine_fixture.h"

using namespace spine_test;
using tolvex_test::read_file;
using tolvex_test::write_file;

namespace {

class Exports : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    // The emulator's port COM7 stands for the SAT; the fake SAT answers there.
    write_file("SAT.ini", ini_with({{"SerialPortWindows=", "SerialPortWindows=COM7"},
                                    {"Enable=0", "Enable=1"},
                                    {"LogMode=", "LogMode=1"}}));
  }
};

struct FormatCase {
  const char* what;
  char* (*call)();
  const char* command;
};

const FormatCase kFormats[] = {
    {"session 42", [] { return ConsultarSAT(42); }, "ConsultarSAT|000042"},
    {"a million higher", [] { return ConsultarSAT(1000042); }, "ConsultarSAT|000042"},
    {"one million", [] { return ConsultarSAT(1000000); }, "ConsultarSAT|000000"},
    {"negative", [] { return ConsultarSAT(-5); }, "ConsultarSAT|-00005"},
    {"most negative", [] { return ConsultarSAT(-2147483647 - 1); }, "ConsultarSAT|-483648"},
    {"plain decimals", [] { return AtivarSAT(7, 1, "12345678", "11111111111111", 35); },
     "AtivarSAT|000007|1|12345678|11111111111111|35"},
    {"second session number reduced", [] { return ConsultarNumeroSessao(1, "abc", 1000001); },
     "ConsultarNumeroSessao|000001|abc|000001"},
    {"empty text", [] { return ExtrairLogs(1, ""); }, "ExtrairLogs|000001|"},
    {"pipe passes", [] { return EnviarDadosVenda(3, "a|b", "<CFe>|</CFe>"); },
     "EnviarDadosVenda|000003|a|b|<CFe>|</CFe>"},
    {"null texts are empty", [] { return CancelarUltimaVenda(4, nullptr, nullptr, nullptr); },
     "CancelarUltimaVenda|000004|||"},
    {"certificate", [] { return ComunicarCertificadoICPBRASIL(8, "c", "CERT"); },
     "ComunicarCertificadoICPBRASIL|000008|c|CERT"},
    {"end to end", [] { return TesteFimAFim(9, "c", "v"); }, "TesteFimAFim|000009|c|v"},
    {"status", [] { return ConsultarStatusOperacional(10, "c"); }, "ConsultarStatusOperacional|000010|c"},
    {"network", [] { return ConfigurarInterfaceDeRede(11, "c", "<config/>"); },
     "ConfigurarInterfaceDeRede|000011|c|<config/>"},
    {"signature", [] { return AssociarAssinatura(12, "c", "1|2", "sig"); }, "AssociarAssinatura|000012|c|1|2|sig"},
    {"block", [] { return BloquearSAT(13, "c"); }, "BloquearSAT|000013|c"},
    {"unblock", [] { return DesbloquearSAT(14, "c"); }, "DesbloquearSAT|000014|c"},
    {"new code", [] { return TrocarCodigoDeAtivacao(15, "c", 2, "n", nullptr); },
     "TrocarCodigoDeAtivacao|000015|c|2|n|"},
    {"update", [] { return AtualizarSoftwareSAT(16, "c"); }, "AtualizarSoftwareSAT|000016|c"},
    {"last session", [] { return ConsultarUltimaSessaoFiscal(17, "c"); }, "ConsultarUltimaSessaoFiscal|000017|c"},
};

TEST_F(Exports, EachCommandIsSentInItsFormat) {
  g_sat.answer = "000001|08000|SAT em operacao||";
  for (const FormatCase& c : kFormats) {
    g_sat.sent.clear();
    char* answer = c.call();
    EXPECT_EQ(last_command(), c.command) << c.what;
    EXPECT_EQ(answer, gl_sSatPkt) << c.what;
  }
  EXPECT_EQ(g_sat.opened.size(), sizeof kFormats / sizeof kFormats[0]);
  EXPECT_EQ(std::string(gl_tSat.CurSatCmdInProc), "ConsultarUltimaSessaoFiscal");
}

TEST_F(Exports, AnswerReplacesTheCommandInTheSameBuffer) {
  g_sat.answer = "000042|08000|SAT em operacao||";
  char* first = ConsultarSAT(42);
  EXPECT_STREQ(first, "000042|08000|SAT em operacao||");
  g_sat.answer = "000043|08000|outra||";
  char* second = ConsultarSAT(43);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "000043|08000|outra||");  // the first answer is gone
}

// Every byte of the buffer past the answer's terminator is zero.
bool zero_past_text(const char* r) {
  const size_t end = std::strlen(r) + 1;
  for (size_t i = end; i < sizeof gl_sSatPkt; ++i)
    if (gl_sSatPkt[i] != '\0') return false;
  return true;
}

TEST_F(Exports, BufferIsZeroPastTheTextAfterLongerCommandsAndAnswers) {
  // Each step leaves a shorter text in the buffer than the one before it.
  g_sat.answer = std::string(300000, 'A');
  char* r = ConsultarSAT(1);
  ASSERT_EQ(std::strlen(r), 300000u);
  EXPECT_TRUE(zero_past_text(r));

  g_sat.answer = "000002|08000|SAT em operacao||";
  r = EnviarDadosVenda(2, "c", std::string(200000, 'V').c_str());
  EXPECT_STREQ(r, "000002|08000|SAT em operacao||");
  EXPECT_TRUE(zero_past_text(r));

  g_sat.answer.clear();  // no answer: the error text stands over the command that was sent
  r = EnviarDadosVenda(3, "c", std::string(100000, 'W').c_str());
  EXPECT_EQ(std::string(r).rfind("SAT Erro[", 0), 0u);
  r = VersaoDllTolvex();
  EXPECT_STREQ(r, "TOLVEX DLL Ver. 02.00");
  EXPECT_TRUE(zero_past_text(r));

  g_sat.answer = "ok";
  std::memset(gl_sSatPkt, 'Z', 4000);  // a caller that wrote over its text
  r = ConsultarSAT(4);
  EXPECT_STREQ(r, "ok");
  EXPECT_TRUE(zero_past_text(r));
}

// Whatever escapes a call after the answer came (here the port's close failing with an exception)
// becomes the internal error text, with nothing of the answer past it; the next call works.
TEST_F(Exports, EscapedExceptionLeavesOnlyItsText) {
  static int throws = 0;
  hooks_.serial_close = [](PlatHandle) -> bool {
    if (throws-- > 0) throw std::bad_alloc();
    return true;
  };
  throws = 1;
  g_sat.answer = std::string(300000, 'A');
  char* r = ConsultarSAT(1);
  EXPECT_EQ(std::string(r).rfind("SAT Erro[-00001]Win Falha interna", 0), 0u) << std::string(r).substr(0, 80);
  EXPECT_TRUE(zero_past_text(r));
  g_sat.answer = "000002|08000|SAT em operacao||";
  EXPECT_STREQ(ConsultarSAT(2), "000002|08000|SAT em operacao||");
}

TEST_F(Exports, VersionAnswersWithoutAnyPort) {
  g_sat.answer = "x";
  char* v = VersaoDllTolvex();
  EXPECT_STREQ(v, "TOLVEX DLL Ver. 02.00");
  EXPECT_EQ(v, gl_sSatPkt);
  EXPECT_TRUE(g_sat.opened.empty());
  EXPECT_EQ(std::string(gl_tSat.CurSatCmdInProc), "VersaoDllTolvex");
  EXPECT_EQ(read_file("SAT.ini").empty(), false);
}

TEST_F(Exports, CommandThatWouldNotFitIsRefusedUntouched) {
  // The longest text that fits: command + checksum + terminator fill the buffer exactly.
  const std::string head =
      "\x02"
      "EnviarDadosVenda|000001|c|";
  const size_t fits = static_cast<size_t>(SAT_MAX_COMMAND_TEXT) - head.size() - 1;
  std::string data(fits + 1, 'x');
  char* r = EnviarDadosVenda(1, "c", data.c_str());
  EXPECT_EQ(std::string(r).rfind("SAT Erro[-02005]", 0), 0u) << std::string(r).substr(0, 80);
  EXPECT_NE(std::string(r).find("F[EnviarDadosVenda] "), std::string::npos);
  EXPECT_TRUE(g_sat.opened.empty());
  EXPECT_TRUE(g_sat.sent.empty());
  EXPECT_NE(trace().find("rc[-02005]ER"), std::string::npos);

  data.pop_back();  // one byte less is sent whole
  g_sat.answer = "ok";
  r = EnviarDadosVenda(1, "c", data.c_str());
  EXPECT_STREQ(r, "ok");
  EXPECT_EQ(last_command().size() + 2, static_cast<size_t>(SAT_MAX_COMMAND_TEXT));  // with STX and ETX
}

TEST_F(Exports, FailureIsTracedWithTheExportsName) {
  // No answer: the reception gives up, and the export traces the error text it returns.
  char* r = ExtrairLogs(1, "c");
  EXPECT_EQ(std::string(r).rfind("SAT Erro[", 0), 0u) << r;
  std::string t = trace();
  EXPECT_NE(t.find("[ExtrairLogs] rc["), std::string::npos) << t;
  EXPECT_NE(t.find("ER\n\t << SAT_Rsp["), std::string::npos) << t;
}

TEST_F(Exports, TimeoutChangedInIniAppliesToTheNextCall) {
  // No answer comes: the reception waits the command's whole timeout (on the fake clock).
  int64_t start = g_ticks;
  ConsultarSAT(1);
  const int64_t first = g_ticks - start;
  EXPECT_GE(first, 10000);
  EXPECT_LT(first, 45000);

  write_file("SAT.ini", ini_with({{"SerialPortWindows=", "SerialPortWindows=COM7"},
                                  {"Enable=0", "Enable=1"},
                                  {"ConsultarSAT ", "ConsultarSAT=45"},
                                  {"LogMode=", "LogMode=3"}}));
  gl_tSat.tSatIniMTime -= 1;  // as if the file had been saved in another second
  start = g_ticks;
  ConsultarSAT(2);
  EXPECT_GE(g_ticks - start, 45000);
  EXPECT_EQ(tRetCode98[SAT_CMD_CONSULTAR_SAT].iTimeoutSec, 45);

  // The last-session query traces its command and its answer.
  g_sat.answer = "000003|19000|ok";
  ConsultarUltimaSessaoFiscal(3, "c");
  std::string t = trace();
  EXPECT_NE(t.find("[ConsultarUltimaSessaoFiscal] rc[000000]WR\n\t >> SAT_Cmd[00038:\x02"
                   "ConsultarUltimaSessaoFiscal|000003|c\x03]"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("[ConsultarUltimaSessaoFiscal] rc[0000"), std::string::npos);
  EXPECT_NE(t.find("OK\n\tSAT->PC <<    SAT_Rsp[00015:000003|19000|ok]"), std::string::npos);
}

}  // namespace
