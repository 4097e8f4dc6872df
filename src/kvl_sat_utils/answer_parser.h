// SPDX-License-Identifier: MIT
// SAT answers as data: a field walk over '|'-separated texts, the answer and command tracers,
// the standard answer of a busy device, and two small text utilities.
#pragma once

#include <cstddef>

#include "kvl_sat_utils/sat_utils_errors.h"

// Room the buffer of generate_98_return must have: the busy answer or its error text.
constexpr size_t SAT_98_RETURN_SIZE = 128;

// ------------------------------------------------------------------------------------------------
// Field walk: the fields of a '|'-separated text, one by one, numbered from 1. A field is the text
// between two separators (or the start or end of the text); empty fields count, except the empty
// piece after a final separator. The walk keeps all its state in its record (reentrant) and never
// changes the text.

struct SatField {
  int iNumber;    // 1, 2, ...
  size_t offset;  // where the field starts in the text
  size_t len;     // its length, 0 for an empty field
};

struct SatFieldWalk {
  const char* pText;
  size_t len;
  size_t pos;
  int iNext;
  bool bDone;
};

// Starts a walk over the `len` bytes of `pText`.
void SAT_APP_FieldWalkBegin(SatFieldWalk* walk, const char* pText, size_t len);
// The next field into *field; false when there is none left.
bool SAT_APP_FieldWalkNext(SatFieldWalk* walk, SatField* field);
// True when the text holds at least one non-empty field (it is not only separators).
bool SAT_APP_HasField(const char* pText, size_t len);
// The parser's label of answer field `iNumber`: "numeroSessao", "EEEEE", "mensagem", "cod",
// "mensagemSEFAZ", "CSR", then "---".
const char* SAT_APP_RspFieldLabel(int iNumber);

// ------------------------------------------------------------------------------------------------

// Takes a SAT answer apart field by field into the trace log. Stores the answer's session number
// (field 1) in *piRspSession and its return code (field 2) in *piRetCode; for a sale, a
// cancellation or an end-to-end test whose session matches, the command's session number in
// *piLastSaleSession. Null output pointers are skipped. Returns the return code; 0 for no or an
// empty answer, the version text, an answer of separators only, an answer without field 2, or a
// session number that differs from `iCmdSession` (accepted with a warning for
// ConsultarUltimaSessaoFiscal); -1101 for an answer without any '|'.
int SAT_APP_RspParcer(const char* pCmdName, int iCmdSession, int* piLastSaleSession, int* piRspSession, int* piRetCode,
                      const char* pSatResult);

// Traces the fields of a command text. Returns the number of fields plus one; 0 for no text or a
// text of separators only.
int SAT_APP_CmdParcer(const char* pSatCmd);

// Writes into `pBuf` (SAT_98_RETURN_SIZE bytes at least) the answer a busy device gives to the
// command of catalogue row `iCmdIndex`: "%d|%s|SAT em processamento, tente novamente.||" for
// `iArgCount` 5, the form with "0000" after the busy code for any other count. Returns the text's
// length, or -3000 (an error text in the buffer) for a row outside the catalogue, a negative count or a
// null buffer.
int generate_98_return(char* pBuf, int iSession, int iCmdIndex, int iArgCount);

// In place: with exactly nine '|', removes the fifth (joining fields 5 and 6); otherwise removes
// the text's last character. A null text is left alone.
void removeNewPipe(char* pcToRemovePipe);

// A pseudo-random number below `uiBound`, from the standard generator seeded with the current
// time in milliseconds. 0 for a bound of 0.
unsigned SAT_APP_GenRndNum(unsigned uiBound);

// Frees nothing; returns -1.
int SAT_Free_AllocedMsg();
