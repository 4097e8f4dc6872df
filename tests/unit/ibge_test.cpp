// SPDX-License-Identifier: MIT
// The IBGE table: every row through all four lookups, exact-name matching, missing codes.
#include "kvl_sat_utils/ibge.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace tolvex_test;

namespace {

struct Row {
  int code;
  const char* name;
  const char* abbrev;
  const char* region;
};

const Row kRows[] = {
    {11, "RONDONIA", "RO", "NORTE"},
    {12, "ACRE", "AC", "NORTE"},
    {13, "AMAZONAS", "AM", "NORTE"},
    {14, "RORAIMA", "RR", "NORTE"},
    {15, "PARA", "PA", "NORTE"},
    {16, "AMAPA", "AP", "NORTE"},
    {17, "TOCANTINS", "TO", "NORTE"},
    {21, "MARANHAO", "MA", "NORDESTE"},
    {22, "PIAUI", "PI", "NORDESTE"},
    {23, "CEARA", "CE", "NORDESTE"},
    {24, "RIO GRANDE DO NORTE", "RN", "NORDESTE"},
    {25, "PARAIBA", "PB", "NORDESTE"},
    {26, "PERNAMBUCO", "PE", "NORDESTE"},
    {27, "ALAGOAS", "AL", "NORDESTE"},
    {28, "SERGIPE", "SE", "NORDESTE"},
    {29, "BAHIA", "BA", "NORDESTE"},
    {31, "MINAS GERAIS", "MG", "SUDESTE"},
    {32, "ESPIRITO SANTO", "ES", "SUDESTE"},
    {33, "RIO DE JANEIRO", "RJ", "SUDESTE"},
    {35, "SAO PAULO", "SP", "SUDESTE"},
    {41, "PARANA", "PR", "SUL"},
    {42, "SANTA CATARINA", "SC", "SUL"},
    {43, "RIO GRANDE DO SUL", "RS", "SUL"},
    {50, "MATO GROSSO DO SUL", "MS", "CENTROESTE"},
    {51, "MATO GROSSO", "MT", "CENTROESTE"},
    {52, "GOIAS", "GO", "CENTROESTE"},
    {53, "DISTRITO FEDERAL", "DF", "CENTROESTE"},
};

}  // namespace

TEST(IbgeTest, EveryRowInOrderAndThroughEachLookup) {
  int i = 0;
  for (const Row& r : kRows) {
    const TabelaUfIbge& t = tTabelaUfIbge[i++];
    EXPECT_EQ(t.iUfCode, r.code);
    EXPECT_STREQ(t.pcStateName, r.name);
    EXPECT_STREQ(t.pcStateAbrev, r.abbrev);
    EXPECT_STREQ(t.pcRegionName, r.region);
    EXPECT_EQ(SAT_Get_IBGH_UF_Code(r.name), r.code);
    EXPECT_STREQ(SAT_Get_IBGE_UF_Name(r.code), r.abbrev);
    EXPECT_STREQ(SAT_Get_IBGE_EstateName(r.code), r.name);
    EXPECT_STREQ(SAT_Get_IBGE_RegionName(r.code), r.region);
  }
  EXPECT_EQ(i, IBGE_UF_ROWS);
  const TabelaUfIbge& end = tTabelaUfIbge[IBGE_UF_ROWS];
  EXPECT_EQ(end.iUfCode, 99);
  EXPECT_EQ(end.pcStateName, nullptr);
  EXPECT_EQ(end.pcStateAbrev, nullptr);
  EXPECT_EQ(end.pcRegionName, nullptr);
}

TEST(IbgeTest, NamesMatchExactly) {
  for (const char* name : {"Sao Paulo", "S\xc3\x83O PAULO", "SP", "SAO PAULO ", "", "SAO"})
    EXPECT_EQ(SAT_Get_IBGH_UF_Code(name), -1) << name;
  EXPECT_EQ(SAT_Get_IBGH_UF_Code(nullptr), -1);
}

TEST(IbgeTest, MissingCodesGiveNone) {
  for (int code : {10, 30, 34, 99, 0, -1, 54}) {
    EXPECT_EQ(SAT_Get_IBGE_UF_Name(code), nullptr) << code;
    EXPECT_EQ(SAT_Get_IBGE_EstateName(code), nullptr) << code;
    EXPECT_EQ(SAT_Get_IBGE_RegionName(code), nullptr) << code;
  }
}

class IbgeTraceTest : public ScratchDir {};

TEST_F(IbgeTraceTest, FailuresAreTracedAsErrors) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('1');
  SAT_Get_IBGH_UF_Code("SP");
  SAT_Get_IBGH_UF_Code(nullptr);
  SAT_Get_IBGE_RegionName(34);
  const std::string log = read_file(join("Log", "20210315_SAT_api.log"));
  EXPECT_NE(log.find("ERR ["), std::string::npos);
  EXPECT_NE(log.find("[SAT_Get_IBGH_UF_Code]--- rc[-001]ER:pStateName[SP]NOT_FOUND!!!"), std::string::npos) << log;
  EXPECT_NE(log.find("[SAT_Get_IBGH_UF_Code]--- rc[-001]ER:pStateName=NULL"), std::string::npos) << log;
  EXPECT_NE(log.find("[SAT_Get_IBGE_RegionName]--- rc[-001]ER:iUfCode[34]NOT_FOUND!!!"), std::string::npos) << log;
}
