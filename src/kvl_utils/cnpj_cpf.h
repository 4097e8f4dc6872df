// SPDX-License-Identifier: MIT
// CNPJ and CPF check-digit validation, for the bare number or its usual printed form.
#pragma once

#include "kvl_utils/kvl_errors.h"

// Checks a CNPJ, bare ("12345678000195") or printed ("12.345.678/0001-95"). A text holding a "."
// is taken as the printed form (18 characters), any other as the bare form (14 characters).
// Returns 0 when both check digits are right, else a negative code above.
int KVL_Check_CNPJ(const char* pCNPJ);

// Checks a CPF, bare ("12345678909") or printed ("123.456.789-09"). A text holding a "." is taken
// as the printed form (14 characters), any other as the bare form (11 characters).
// Returns 0 when both check digits are right, else a negative code above.
int KVL_Check_CPF(const char* pCPF);

// One CPF check digit over `pCPF`, exactly 11 digit characters: the first with `iFirstWeight` 10,
// the second with 11 (weights from iFirstWeight down to 2, one digit each; any first weight from 2
// to 11 serves). Returns the digit 0..9, or -3017 for a null text, a text that is not exactly 11
// digits, or a first weight below 2 or above 11.
int KVL_GetCPFCheckDigit(const char* pCPF, int iFirstWeight);

// A short description of a result of the checks above ("valido", "digito verificador errado"...).
const char* KVL_TaxIdResultText(int rc);
