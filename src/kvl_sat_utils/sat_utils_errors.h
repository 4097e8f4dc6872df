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

// The meanings, for people, as in SAT_API_ERROR_TABLE (src/api/errors.h):
//   X(name, result code, error text, what happened, what to do)
// (SAT_APP_ERR_NO_PIPE reaches no text of its own.)
#define SAT_UTILS_ERROR_TABLE(X)                                                                                         \
  X(BAD_ROW, SAT_APP_ERR_98_PARAM, SAT_TXT_98_BAD_ROW,                                                                   \
    "uma função auxiliar recebeu uma linha do catálogo de comandos que não existe (nenhuma das dezessete funções " \
    "devolve este texto)",                                                                                               \
    "veja o programa que chamou a função auxiliar")                                                                      \
  X(BAD_COUNT, SAT_APP_ERR_98_PARAM, SAT_TXT_98_BAD_COUNT,                                                               \
    "uma função auxiliar recebeu um número de campos negativo (nenhuma das dezessete funções devolve este texto)",       \
    "veja o programa que chamou a função auxiliar")                                                                      \
  X(NO_PIPE, SAT_APP_ERR_NO_PIPE, "",                                                                                    \
    "a resposta não tem nenhum '|': é um texto de erro da própria biblioteca, não do SAT",                               \
    "leia o texto: o código entre colchetes diz o que falhou")
