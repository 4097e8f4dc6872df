// SPDX-License-Identifier: MIT
// SAT answers as data: the field walk, the answer parser's outputs and stops, the command tracer,
// the busy answer, removeNewPipe, the random number, and texts of any length and content.
#include "kvl_sat_utils/answer_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace tolvex_test;

namespace {

std::vector<std::string> fields_of(const std::string& text) {
  std::vector<std::string> out;
  SatFieldWalk walk;
  SatField f;
  SAT_APP_FieldWalkBegin(&walk, text.data(), text.size());
  while (SAT_APP_FieldWalkNext(&walk, &f)) {
    EXPECT_EQ(f.iNumber, static_cast<int>(out.size()) + 1);
    out.emplace_back(text, f.offset, f.len);
  }
  return out;
}

constexpr int kUntouched = -7;

struct RspCase {
  const char* cmd;
  int session;
  const char* answer;
  int rc;
  int rsp_session;  // kUntouched when not stored
  int ret_code;
  int last_sale;
};

const RspCase kRspCases[] = {
    {"ConsultarSAT", 42, "000042|08000|SAT em operacao|||", 8000, 42, 8000, kUntouched},
    {"ConsultarSAT", 43, "000042|08000|SAT em operacao|||", 0, 42, kUntouched, kUntouched},  // mismatch
    {"ConsultarUltimaSessaoFiscal", 43, "000042|19000|Retorno|||", 19000, 42, 19000, kUntouched},
    {"EnviarDadosVenda", 42, "000042|06000|0000|Emitido com sucesso|||CFe|x|y", 6000, 42, 6000, 42},
    {"CancelarUltimaVenda", 7, "7|07000|0000|Cupom cancelado", 7000, 7, 7000, 7},
    {"TesteFimAFim", 9, "000009|09000|Emitido com sucesso", 9000, 9, 9000, 9},
    {"EnviarDadosVenda", 43, "000042|06000|0000", 0, 42, kUntouched, kUntouched},
    {"ConsultarSAT", 42, "000042|", 0, 42, kUntouched, kUntouched},        // no field 2
    {"ConsultarSAT", 42, "000042||08000", 0, 42, kUntouched, kUntouched},  // field 2 empty
    {"ConsultarSAT", 42, "|08000|x", 8000, kUntouched, 8000, kUntouched},  // field 1 empty
    {"ConsultarSAT", 42, "000042|abc|x", 0, 42, 0, kUntouched},
    {"ConsultarSAT", -5, "-00005|08000", 8000, -5, 8000, kUntouched},
    {nullptr, 42, "000042|08000", 8000, 42, 8000, kUntouched},
    {"ConsultarSAT", 42, "TOLVEX DLL Ver. 02.00", 0, kUntouched, kUntouched, kUntouched},
    {"ConsultarSAT", 42, "SAT Erro[-01000] Porta nao encontrada L[0100] F[Communicate]", SAT_APP_ERR_NO_PIPE,
     kUntouched, kUntouched, kUntouched},
    {"ConsultarSAT", 42, "|||", 0, kUntouched, kUntouched, kUntouched},
    {"ConsultarSAT", 42, "", 0, kUntouched, kUntouched, kUntouched},
};

std::string log_text() { return read_file(join("Log", "20210315_SAT_api.log")); }

}  // namespace

TEST(FieldWalkTest, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a|b|c", {"a", "b", "c"}}, {"a||b", {"a", "", "b"}}, {"|a", {"", "a"}}, {"a|", {"a"}},
      {"a||", {"a", ""}},         {"abc", {"abc"}},         {"", {}},          {"|||", {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(fields_of(c.text), c.fields) << c.text;
  EXPECT_FALSE(SAT_APP_HasField("|||", 3));
  EXPECT_FALSE(SAT_APP_HasField("", 0));
  EXPECT_FALSE(SAT_APP_HasField(nullptr, 4));
  EXPECT_TRUE(SAT_APP_HasField("||x", 3));
  EXPECT_STREQ(SAT_APP_RspFieldLabel(1), "numeroSessao");
  EXPECT_STREQ(SAT_APP_RspFieldLabel(5), "mensagemSEFAZ");
  EXPECT_STREQ(SAT_APP_RspFieldLabel(7), "---");
}

TEST(FieldWalkTest, WalksAreIndependent) {
  const std::string a = "1|2|3", b = "x|y";
  SatFieldWalk wa, wb;
  SatField f;
  SAT_APP_FieldWalkBegin(&wa, a.data(), a.size());
  SAT_APP_FieldWalkBegin(&wb, b.data(), b.size());
  ASSERT_TRUE(SAT_APP_FieldWalkNext(&wa, &f));
  ASSERT_TRUE(SAT_APP_FieldWalkNext(&wb, &f));
  ASSERT_TRUE(SAT_APP_FieldWalkNext(&wb, &f));
  EXPECT_EQ(std::string(b, f.offset, f.len), "y");
  ASSERT_TRUE(SAT_APP_FieldWalkNext(&wa, &f));
  EXPECT_EQ(std::string(a, f.offset, f.len), "2");
}

TEST(RspParcerTest, Table) {
  for (const RspCase& c : kRspCases) {
    int last = kUntouched, rsp = kUntouched, ret = kUntouched;
    EXPECT_EQ(SAT_APP_RspParcer(c.cmd, c.session, &last, &rsp, &ret, c.answer), c.rc) << c.answer;
    EXPECT_EQ(rsp, c.rsp_session) << c.answer;
    EXPECT_EQ(ret, c.ret_code) << c.answer;
    EXPECT_EQ(last, c.last_sale) << c.answer;
  }
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 42, nullptr, nullptr, nullptr, "000042|08000"), 8000);
}

TEST(RspParcerTest, AnyLengthAndContent) {
  const size_t big = 10 * 1024 * 1024;
  int last = 0, rsp = 0, ret = 0;
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, &last, &rsp, &ret, std::string(big, 'x').c_str()),
            SAT_APP_ERR_NO_PIPE);
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, &last, &rsp, &ret, std::string(big, '|').c_str()), 0);
  std::string many = "000001|08000";
  while (many.size() < big) many += "|field";
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, &last, &rsp, &ret, many.c_str()), 8000);
  std::string huge_field = "1|" + std::string(big, '9');  // a return code beyond int
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, &last, &rsp, &ret, huge_field.c_str()), 2147483647);
  std::string binary = "1|08000|";
  for (int b = 1; b < 256; ++b) binary += static_cast<char>(b);
  EXPECT_EQ(SAT_APP_RspParcer("ConsultarSAT", 1, &last, &rsp, &ret, binary.c_str()), 8000);
}

class ParserTraceTest : public ScratchDir {};

TEST_F(ParserTraceTest, SessionLinesAndFieldLabels) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('3');
  int last = 0, rsp = 0, ret = 0;
  SAT_APP_RspParcer("ConsultarSAT", 42, &last, &rsp, &ret, "|000042|08000|SAT em operacao||x|y|z");
  SAT_APP_RspParcer("ConsultarSAT", 42, &last, &rsp, &ret, "000042|08000|SAT em operacao||x|y|z");
  SAT_APP_RspParcer("ConsultarSAT", 43, &last, &rsp, &ret, "000042|08000|SAT em operacao|||");
  SAT_APP_RspParcer("ConsultarUltimaSessaoFiscal", 43, &last, &rsp, &ret, "000042|19000|ok");
  SAT_APP_RspParcer("ConsultarSAT", 43, &last, &rsp, &ret, "SAT Erro[-01000] x");
  const std::string log = log_text();
  const char* expected[] = {
      "--- << R01  ------------[0000:NULL] pAllocedArgs[0]=[7Ch]\n",
      "--- << R01  numeroSessao[00000006:000042] Cmd:Rsp[000042:000042]OK:Match\n",
      "--- << R02         EEEEE[00000005:08000]\n",
      "--- << R03      mensagem[00000015:SAT em operacao]\n",
      "--- << R04              [NULL]\n",
      "--- << R05 mensagemSEFAZ[00000001:x]\n",
      "--- << R06           CSR[00000001:y] TipoCertificado(1 ou 2)ICP-BRASIL\n",
      "--- << R07           ---[00000001:z]UNKNOWN\n",
      "--- << R01  numeroSessao[00000006:000042] Cmd:Rsp[000043:000042]WR:MissMatch!!!\n",
      "--- << R01  numeroSessao[00000006:000042] Cmd:Rsp[000043:000042]WR:UltimaVenda/Cancelamento!!!\n",
      "--- rc[-01101]APP:ER\n\t << E01 << API_ERR_MSG[00000018:SAT Erro[-01000] x]\n",
  };
  for (const char* e : expected) EXPECT_NE(log.find(text_mode(e)), std::string::npos) << e << "\n" << log;
  // The mismatch stops the parse: no EEEEE line follows it.
  const size_t miss = log.find("WR:MissMatch!!!");
  const size_t next = log.find("EEEEE", miss);
  const size_t ultima = log.find("UltimaVenda/Cancelamento");
  EXPECT_GT(next, ultima);
  EXPECT_NE(log.find("WRN ["), std::string::npos);
}

TEST(CmdParcerTest, ReturnsFieldCountPlusOne) {
  struct Case {
    const char* text;
    int rc;
  };
  const Case cases[] = {
      {"\x02"
       "ConsultarSAT|000042\x03",
       3},
      {"a||b", 4},
      {"|a", 3},
      {"a|b|c|d|e|f|g|h", 9},
      {"abc", 2},
      {"|||", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SAT_APP_CmdParcer(c.text), c.rc) << (c.text ? c.text : "(null)");
}

TEST(Generate98Test, BusyAnswersAndRefusals) {
  struct Case {
    int session, row, count;
    const char* text;
  };
  const Case cases[] = {
      {42, 2, 6, "42|06098|0000|SAT em processamento, tente novamente.||"},
      {42, 3, 6, "42|07098|0000|SAT em processamento, tente novamente.||"},
      {42, 4, 5, "42|08098|SAT em processamento, tente novamente.||"},
      {42, 0, 0, "42|04098|0000|SAT em processamento, tente novamente.||"},
      {-2147483647 - 1, 15, 6, "-2147483648|19098|0000|SAT em processamento, tente novamente.||"},
  };
  for (const Case& c : cases) {
    char buf[SAT_98_RETURN_SIZE];
    EXPECT_EQ(generate_98_return(buf, c.session, c.row, c.count), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  for (int row : {16, -1}) {
    char buf[SAT_98_RETURN_SIZE];
    EXPECT_EQ(generate_98_return(buf, 42, row, 5), -3000);
    EXPECT_EQ(std::string(buf).rfind("SAT Erro[-03000] Parametro Invalido  SAT L[", 0), 0u) << buf;
  }
  char buf[SAT_98_RETURN_SIZE];
  EXPECT_EQ(generate_98_return(buf, 42, 2, -1), -3000);
  EXPECT_EQ(std::string(buf).rfind("SAT Erro[-03000] Numero de Argumentos errados  SAT L[", 0), 0u) << buf;
  EXPECT_NE(std::string(buf).find(" F[generate_98_return] "), std::string::npos) << buf;
  EXPECT_EQ(generate_98_return(nullptr, 42, 2, 6), -3000);
}

TEST(RemoveNewPipeTest, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a|b|c|d|e|f|g|h|i|j", "a|b|c|d|ef|g|h|i|j"},
      {"|||||||||", "||||||||"},
      {"a|b|c|d|e|f|g|h|i", "a|b|c|d|e|f|g|h|"},  // eight: the last character goes
      {"a|b|c|d|e|f|g|h|i|j|k", "a|b|c|d|e|f|g|h|i|j|"},
      {"x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    removeNewPipe(&text[0]);
    EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
  }
  removeNewPipe(nullptr);
}

namespace {
int64_t fixed_filetime() { return INT64_C(132600000000000000); }
}  // namespace

TEST(GenRndNumTest, BelowTheBoundAndSeededByTheClock) {
  for (unsigned bound : {1u, 2u, 10u, 1000u, 4000000000u}) EXPECT_LT(SAT_APP_GenRndNum(bound), bound);
  EXPECT_EQ(SAT_APP_GenRndNum(1), 0u);
  EXPECT_EQ(SAT_APP_GenRndNum(0), 0u);
  PlatHooks h = {};
  h.system_filetime = fixed_filetime;
  ScopedHooks hooks(h);
  const unsigned a = SAT_APP_GenRndNum(1000000);
  EXPECT_EQ(SAT_APP_GenRndNum(1000000), a);
}

TEST(FreeAllocedMsgTest, ReturnsMinusOne) { EXPECT_EQ(SAT_Free_AllocedMsg(), -1); }
