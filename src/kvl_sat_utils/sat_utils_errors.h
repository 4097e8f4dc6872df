// SPDX-License-Identifier: MIT
// Every result code of the SAT answer helpers, with its name and text.
#pragma once

enum : int {
  SAT_APP_ERR_NO_PIPE = -1101,    // the answer has no '|': it is the library's own error text
  SAT_APP_ERR_NO_MEMORY = -1102,  // kept for callers; the parser needs no copy of the answer
  SAT_APP_ERR_98_PARAM = -3000,   // generate_98_return: bad buffer, row or field count
};

// The texts of a refused busy answer: the result, the reporting line and function.
#define SAT_TXT_98_PARAM "SAT Erro[%06d] %s  SAT L[%04d] F[%s] "
#define SAT_TXT_98_BAD_ROW "Parametro Invalido"
#define SAT_TXT_98_BAD_COUNT "Numero de Argumentos errados"
