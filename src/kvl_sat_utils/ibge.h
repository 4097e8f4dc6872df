// SPDX-License-Identifier: MIT
// The IBGE table of the 27 Brazilian federative units and the lookups over it.
#pragma once

#include <cstdint>

// One row. The end row has the code 99 and no texts.
struct TabelaUfIbge {
  int32_t iUfCode;           // IBGE state code (the cUF of AtivarSAT)
  const char* pcStateName;   // upper case, no accents ("SAO PAULO")
  const char* pcStateAbrev;  // "SP"
  const char* pcRegionName;  // "SUDESTE"
};

constexpr int IBGE_UF_ROWS = 27;
constexpr int IBGE_UF_END_CODE = 99;

// The table: IBGE_UF_ROWS rows and the end row.
extern const TabelaUfIbge tTabelaUfIbge[IBGE_UF_ROWS + 1];

// The code of the state named exactly `pStateName` (byte for byte), or -1.
int SAT_Get_IBGH_UF_Code(const char* pStateName);
// The abbreviation of the state with code `iUfCode`, or null. The text belongs to the table.
const char* SAT_Get_IBGE_UF_Name(int iUfCode);
// The full name of the state with code `iUfCode`, or null. The text belongs to the table.
const char* SAT_Get_IBGE_EstateName(int iUfCode);
// The region of the state with code `iUfCode`, or null. The text belongs to the table.
const char* SAT_Get_IBGE_RegionName(int iUfCode);
