// SPDX-License-Identifier: MIT
// The return-code catalogue: every row's code, function and direction in order, the quoted
// messages, and the message lookup with its static and in-place texts.
#include "kvl_sat_utils/ret_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/buffer.h"

namespace {

struct Block {
  const char* func;
  std::vector<int> codes;
};

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int c = from; c <= to; ++c) v.push_back(c);
  return v;
}

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

std::vector<Block> expected_blocks() {
  return {
      {"AtivarSAT", cat({range(4000, 4007), {4097, 4098, 4099, 4129, 4200, 4219, 4239, 4241, 4250, 4251, 4255}})},
      {"ComunicarCertificadoICPBRASIL", cat({range(5000, 5003), range(5097, 5099)})},
      {"EnviarDadosVenda", cat({range(6000, 6011), range(6097, 6099)})},
      {"CancelaUltimaVenda", cat({{7000, 7001, 7002, 7004}, range(7006, 7011), range(7097, 7099)})},
      {"ConsultarSAT", cat({{8000}, range(8097, 8099)})},
      {"TesteFimAFim", cat({range(9000, 9002), range(9097, 9099)})},
      {"ConsultarStatusOperacional", cat({range(10000, 10001), range(10097, 10099)})},
      {"ConsultarNumeroSessao", cat({range(11000, 11003), range(11097, 11099)})},
      {"ConfigurarInterfaceDeRede", cat({range(12000, 12002), range(12097, 12099)})},
      {"AssociarAssinatura", cat({range(13000, 13005), {13007}, range(13097, 13099)})},
      {"AtualizarSoftwareSAT", cat({range(14000, 14004), {14098, 14099}})},
      {"ExtrairLogs", cat({range(15000, 15002), range(15097, 15099)})},
      {"BloquearSAT", cat({range(16000, 16004), range(16097, 16099)})},
      {"DesbloquearSAT", cat({range(17000, 17007), range(17097, 17099)})},
      {"TrocarCodigoDeAtivacao", cat({range(18000, 18002), range(18097, 18099)})},
      {"ConsultarUltimaSessaoFiscal", cat({range(19000, 19003), range(19097, 19099), {19100}})},
  };
}

}  // namespace

TEST(RetCodesTest, EveryRowInOrderWithEndRow) {
  int row = 0;
  int block_no = 0;
  for (const Block& b : expected_blocks()) {
    for (int code : b.codes) {
      ASSERT_LT(row, SAT_RET_CODE_ROWS);
      const CodRetSAT& r = tCodRetSAT[row];
      EXPECT_EQ(r.iCodRet, code) << "row " << row;
      EXPECT_STREQ(r.pcFuncName, b.func) << "row " << row;
      EXPECT_STREQ(r.pcDirection, "SAT->AC") << "row " << row;
      ASSERT_NE(r.pcMsg, nullptr);
      EXPECT_GT(std::strlen(r.pcMsg), 0u) << "row " << row;
      // The thousands are the command's: its prefix in the command catalogue less the last digit.
      EXPECT_EQ(code / 1000, std::atoi(tRetCode98[block_no].pcRetCodePrefix) / 10) << code;
      ++row;
    }
    ++block_no;
  }
  EXPECT_EQ(row, 138);
  EXPECT_EQ(SAT_RET_CODE_ROWS, 138);
  const CodRetSAT& end = tCodRetSAT[SAT_RET_CODE_ROWS];
  EXPECT_EQ(end.pcFuncName, nullptr);
  EXPECT_EQ(end.iCodRet, 99999);
  EXPECT_EQ(end.pcDirection, nullptr);
  EXPECT_EQ(end.pcMsg, nullptr);
}

TEST(RetCodesTest, QuotedMessages) {
  struct Case {
    int code;
    const char* msg;
  };
  const Case cases[] = {
      {4000, "SAT Ativado Corretamente"},
      {5000, "Certificado transmitido com Sucesso"},
      {6000, "Emitido com sucesso + conteudo notas"},
      {7000, "Cupom cancelado com sucesso + conteúdo CFe-SAT cancelado"},
      {8000, "SAT em operacao"},
      {9000, "Emitido com sucesso"},
      {10000, "Resposta com Sucesso"},
      {11000, "etorno da sessao processada ***cod especifico"},
      {12000, "Rede Configurada com Sucesso"},
      {13000, "Assinatura do AC Registrada"},
      {14000, "Software Atualizado com Sucesso"},
      {15000, "Transferencia completa"},
      {16000, "Equipamento SAT bloqueado com sucesso"},
      {17000, "Equipamento SAT desbloqueado com sucesso"},
      {18000, "Ccdigo de ativacao alterado com sucesso"},
      {19000, "Retorno da sessão processada ***codigo especifico"},
      {4003, "SAT ja ativado ou pendente de Vinculacaoo do AC"},
      {6005, "Tamanho do CF-e-SAT superior a 1.500KB"},
      {17002, "SAT bloqueado pelo contribuinte. Verifique configuracies na SEFAZ "},
      {19100, "Nao Existe esse erro"},
      {4099, "Erro desconhecido na ativacao"},
      {4097, "Número de sessão inválido"},
      {5097, "Número de sessao inválido"},
      {6097, "Número de sessao invalido"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SAT_GetRetCodeMsg(c.code, nullptr), c.msg) << c.code;
}

TEST(RetCodesTest, CommonEndingsShareTheirMessage) {
  for (int row = 0; row < SAT_RET_CODE_ROWS; ++row) {
    const CodRetSAT& r = tCodRetSAT[row];
    const int tail = r.iCodRet % 1000;
    if (tail == 98) {
      EXPECT_STREQ(r.pcMsg, "SAT em processamento. Tente novamente") << r.iCodRet;
    } else if (tail == 99 && r.iCodRet != 4099) {
      EXPECT_STREQ(r.pcMsg, "Erro desconhecido") << r.iCodRet;
    } else if (tail == 97 && r.iCodRet != 4097 && r.iCodRet != 5097 && r.iCodRet != 6097) {
      EXPECT_STREQ(r.pcMsg, "numero de sessao invalido") << r.iCodRet;
    }
  }
}

TEST(RetCodesTest, LookupOfUncataloguedCodes) {
  EXPECT_STREQ(SAT_GetRetCodeMsg(6098, nullptr), "SAT em processamento. Tente novamente");
  EXPECT_STREQ(SAT_GetRetCodeMsg(55555, nullptr), "");
  EXPECT_STREQ(SAT_GetRetCodeMsg(0, nullptr), "SAT Codigo Retorno[00000] Ignorar.....");
  EXPECT_STREQ(SAT_GetRetCodeMsg(99999, nullptr), "SAT Codigo Retorno[99999] Desconhecido");
  const char* first = SAT_GetRetCodeMsg(12345, nullptr);
  EXPECT_STREQ(first, "SAT Codigo Retorno[12345] Desconhecido");
  // One static text: the next such call overwrites it.
  const char* second = SAT_GetRetCodeMsg(4008, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "SAT Codigo Retorno[04008] Desconhecido");
  EXPECT_EQ(SAT_FindRetCode(99999), nullptr);
  ASSERT_NE(SAT_FindRetCode(19100), nullptr);
  EXPECT_EQ(SAT_FindRetCode(19100)->iCodRet, 19100);
}

TEST(RetCodesTest, NegativeCodeGivesItsOwnTextCutInPlace) {
  struct Case {
    size_t len;
    size_t expected_len;
  };
  for (const Case& c :
       {Case{0, 0}, Case{99, 99}, Case{100, 100}, Case{101, 100}, Case{150, 100}, Case{10 * 1024 * 1024, 100}}) {
    std::string text(c.len, 'x');
    const char* msg = SAT_GetRetCodeMsg(-1001, &text[0]);
    EXPECT_EQ(msg, text.c_str());
    EXPECT_EQ(std::strlen(msg), c.expected_len) << c.len;
    const std::string want = c.len > 100 ? std::string(97, 'x') + "..>" : std::string(c.len, 'x');
    EXPECT_EQ(std::string(msg), want);
  }
  EXPECT_STREQ(SAT_GetRetCodeMsg(-1, nullptr), "");
}
