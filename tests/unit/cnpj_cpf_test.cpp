// SPDX-License-Identifier: MIT
// CNPJ and CPF check digits: both forms, every format error, digit counts that do not fit.
#include "kvl_utils/cnpj_cpf.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace tolvex_test;

namespace {

struct Case {
  const char* text;
  int rc;
};

const Case kCnpjCases[] = {
    {"11222333000181", 0},
    {"11.222.333/0001-81", 0},
    {"99.999.999/9999-62", 0},  // weighted sums 522 and 570
    {"99999999999962", 0},
    {"11222333000182", KVL_TAXID_ERR_CHECK_DIGIT},
    {"11.222.333/0001-91", KVL_TAXID_ERR_CHECK_DIGIT},
    {"11.222.333/0001-8a", KVL_CNPJ_ERR_FORMATED},
    {"11.222.333 0001-81", KVL_CNPJ_ERR_FORMATED},
    {"11.2223333/00018-1", KVL_CNPJ_ERR_FORMATED},  // 18 characters, 15 digits
    {"11.222.333//0001-8", KVL_CNPJ_ERR_FORMATED},  // 18 characters, 13 digits
    {"..................", KVL_CNPJ_ERR_FORMATED},
    {"1122233300018a", KVL_CNPJ_ERR_NUMERIC},
    {"1122233300018", KVL_CNPJ_ERR_TOO_SHORT},
    {"11.222.333/0001-8", KVL_CNPJ_ERR_TOO_SHORT},
    {"", KVL_CNPJ_ERR_TOO_SHORT},
    {"112223330001811", KVL_CNPJ_ERR_TOO_BIG},
    {"11.222.333/0001-811", KVL_CNPJ_ERR_TOO_BIG},
    {"11222333/0001-81", KVL_CNPJ_ERR_TOO_BIG},  // no "." : the bare form's 14 characters
};

const Case kCpfCases[] = {
    {"52998224725", 0},
    {"529.982.247-25", 0},
    {"529.982.24-725", 0},  // separator positions are not examined
    {"52998224726", KVL_TAXID_ERR_CHECK_DIGIT},
    {"529.982.247-35", KVL_TAXID_ERR_CHECK_DIGIT},  // wrong 10th digit
    {"529.982.247-2a", KVL_CPF_ERR_FORMATED},
    {"529.982/247-25", KVL_CPF_ERR_FORMATED},
    {"5299.8224725.1", KVL_CPF_ERR_FORMATED},  // 14 characters, 12 digits
    {"5299822472a", KVL_CPF_ERR_NUMERIC},
    {"123.456.789", KVL_CPF_ERR_TOO_SHORT},  // nine digits, two dots
    {"5299822472", KVL_CPF_ERR_TOO_SHORT},
    {"", KVL_CPF_ERR_TOO_SHORT},
    {"529982247251", KVL_CPF_ERR_TOO_BIG},
    {"529.982.247-251", KVL_CPF_ERR_TOO_BIG},
    {"529.982.24..25", KVL_CPF_ERR_DIGITS},  // 14 characters, 10 digits
    {"..............", KVL_CPF_ERR_DIGITS},
};

}  // namespace

TEST(CnpjTest, Table) {
  for (const Case& c : kCnpjCases) EXPECT_EQ(KVL_Check_CNPJ(c.text), c.rc) << c.text;
  EXPECT_EQ(KVL_Check_CNPJ(nullptr), KVL_CNPJ_ERR_NULL);
}

TEST(CpfTest, Table) {
  for (const Case& c : kCpfCases) EXPECT_EQ(KVL_Check_CPF(c.text), c.rc) << c.text;
  EXPECT_EQ(KVL_Check_CPF(nullptr), KVL_CPF_ERR_NULL);
}

TEST(CpfTest, CheckDigitComputation) {
  EXPECT_EQ(KVL_GetCPFCheckDigit("52998224725", 10), 2);
  EXPECT_EQ(KVL_GetCPFCheckDigit("52998224725", 11), 5);
  EXPECT_EQ(KVL_GetCPFCheckDigit("00000000000", 10), 0);
  EXPECT_EQ(KVL_GetCPFCheckDigit(nullptr, 10), KVL_CPF_ERR_DIGITS);
  EXPECT_EQ(KVL_GetCPFCheckDigit("5299822472", 10), KVL_CPF_ERR_DIGITS);
  EXPECT_EQ(KVL_GetCPFCheckDigit("529982247251", 10), KVL_CPF_ERR_DIGITS);
  EXPECT_EQ(KVL_GetCPFCheckDigit("5299822472a", 10), KVL_CPF_ERR_DIGITS);
}

TEST(CpfTest, FirstWeightsTwoToElevenGiveADigitOthersAreRefused) {
  // 5 2 9 9 8 2 2 4 7 2 5: the weights run from the first one down to 2 over the leading digits.
  const struct {
    int weight;
    int digit;  // -1: refused
  } cases[] = {{2, 1},  {3, 3},  {4, 0},  {5, 0},  {6, 2},   {7, 9},   {8, 3},   {9, 2},
               {10, 2}, {11, 5}, {1, -1}, {0, -1}, {-5, -1}, {12, -1}, {13, -1}, {1000, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(KVL_GetCPFCheckDigit("52998224725", c.weight), c.digit < 0 ? KVL_CPF_ERR_DIGITS : c.digit);
  }
}

TEST(TaxIdTest, LongTextsAreRefusedWithoutOverrun) {
  const std::string digits(10 * 1024 * 1024, '1');
  EXPECT_EQ(KVL_Check_CNPJ(digits.c_str()), KVL_CNPJ_ERR_TOO_BIG);
  EXPECT_EQ(KVL_Check_CPF(digits.c_str()), KVL_CPF_ERR_TOO_BIG);
  const std::string printed = "." + digits;
  EXPECT_EQ(KVL_Check_CNPJ(printed.c_str()), KVL_CNPJ_ERR_TOO_BIG);
  EXPECT_EQ(KVL_Check_CPF(printed.c_str()), KVL_CPF_ERR_TOO_BIG);
}

class TaxIdTraceTest : public ScratchDir {};

TEST_F(TaxIdTraceTest, TraceLinesCarryDigitsAndLevels) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('3');
  KVL_Check_CNPJ("11.222.333/0001-82");
  KVL_Check_CPF("52998224725");
  KVL_Check_CPF("1234567890");
  const std::string log = read_file(join("Log", "20210315_SAT_api.log"));
  EXPECT_NE(log.find(text_mode("ERR [")), std::string::npos);
  EXPECT_NE(log.find(text_mode(" KVL_Check_CNPJ rc[-03007]ER \n\t CNPJ[14:11222333000182]VERYFY:FAILED\n\t   "
                               "DV[82]\n\t   DV[81]Calc\n")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(text_mode(" KVL_Check_CPF rc[000000]OK \n\t          CPF[11:52998224725]VERYFY:PASS\n\t     "
                               "ickDigit[25]\n\t iCalcCkDigit[25]Calc\n")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("INF ["), std::string::npos);
  EXPECT_NE(log.find(" KVL_Check_CPF rc[-03014]ER -------   CPF[10:1234567890]too short"), std::string::npos) << log;
}
