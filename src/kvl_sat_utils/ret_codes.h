// SPDX-License-Identifier: MIT
// The return-code catalogue of the SAT function set, and the message lookup over it.
#pragma once

#include <cstdint>

// One catalogue row. The end row has no name, direction or message and the code 99999.
struct CodRetSAT {
  const char* pcFuncName;   // the command ("CancelaUltimaVenda" for the cancellation rows)
  int32_t iCodRet;          // the five-digit return code as an integer (04000 is 4000)
  const char* pcDirection;  // "SAT->AC"
  const char* pcMsg;        // the Portuguese message
};

constexpr int SAT_RET_CODE_END = 99999;   // the end row's code
constexpr int SAT_RET_CODE_NONE = 55555;  // the code that has an empty message
constexpr int SAT_RET_MSG_MAX = 100;      // a negative code's text is cut to this length

// The catalogue: SAT_RET_CODE_ROWS rows and the end row.
extern const CodRetSAT tCodRetSAT[];
// The rows before the end row (counted from the table, so that a row is added in one place).
extern const int SAT_RET_CODE_ROWS;

// The first catalogue row with `iCodRet`, or null (the end row's code is never found).
const CodRetSAT* SAT_FindRetCode(int iCodRet);

// The message of a return code:
// - 55555: an empty text;
// - a negative code: `pcText` itself (an empty text when it is null), first cut in place to its
//   first 97 characters and "..>" when it is longer than 100 characters;
// - a catalogued code: the row's message;
// - otherwise "SAT Codigo Retorno[%05d] Ignorar....." for 0 or "SAT Codigo Retorno[%05d]
//   Desconhecido", in a static text that the next such call overwrites.
const char* SAT_GetRetCodeMsg(int iCodRet, char* pcText);
