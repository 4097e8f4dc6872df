// SPDX-License-Identifier: MIT
#include "kvl_sat_utils/ibge.h"

#include <cstring>

#include "kvl_utils/trace_log.h"

const TabelaUfIbge tTabelaUfIbge[IBGE_UF_ROWS + 1] = {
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
    {IBGE_UF_END_CODE, nullptr, nullptr, nullptr},
};

namespace {

bool is_end(const TabelaUfIbge& row) { return !row.pcStateName && !row.pcStateAbrev && !row.pcRegionName; }

// The row with `code`, or null (the end row is never found).
const TabelaUfIbge* row_of_code(int code) {
  for (const TabelaUfIbge* row = tTabelaUfIbge; !is_end(*row); ++row)
    if (row->iUfCode == code) return row;
  return nullptr;
}

// One text of the row with `code`; null, traced for the lookup `func`, when there is none.
const char* field_of_code(int code, const char* const TabelaUfIbge::*field, int line, const char* func) {
  if (const TabelaUfIbge* row = row_of_code(code)) return row->*field;
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR, "[%04d] [%s] [%s]--- rc[%04d]ER:iUfCode[%02d]NOT_FOUND!!!\n", line,
               __FILE__, func, -1, code);
  return nullptr;
}

}  // namespace

int SAT_Get_IBGH_UF_Code(const char* pStateName) {
  if (!pStateName) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR, "[%04d] [%s] [%s]--- rc[%04d]ER:pStateName=NULL\n", TRACE_AT, -1);
    return -1;
  }
  for (const TabelaUfIbge* row = tTabelaUfIbge; !is_end(*row); ++row)
    if (std::strcmp(row->pcStateName, pStateName) == 0) return row->iUfCode;
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR, "[%04d] [%s] [%s]--- rc[%04d]ER:pStateName[%s]NOT_FOUND!!!\n", TRACE_AT,
               -1, pStateName);
  return -1;
}

const char* SAT_Get_IBGE_UF_Name(int iUfCode) {
  return field_of_code(iUfCode, &TabelaUfIbge::pcStateAbrev, __LINE__, __func__);
}

const char* SAT_Get_IBGE_EstateName(int iUfCode) {
  return field_of_code(iUfCode, &TabelaUfIbge::pcStateName, __LINE__, __func__);
}

const char* SAT_Get_IBGE_RegionName(int iUfCode) {
  return field_of_code(iUfCode, &TabelaUfIbge::pcRegionName, __LINE__, __func__);
}
