// CNPJ and CPF check-digit validation, for the bare number or its usual printed form.
#pragma once

// Results of the checks (0 is a correct number).
enum : int {
  KVL_CNPJ_ERR_NULL = -3001,      // no text
  KVL_CNPJ_ERR_FORMATED = -3002,  // printed form (18 characters) with a foreign character or not 14 digits
  KVL_CNPJ_ERR_NUMERIC = -3003,   // bare form (14 characters) with a non-digit
  KVL_CNPJ_ERR_TOO_SHORT = -3004,
  KVL_CNPJ_ERR_TOO_BIG = -3005,
  KVL_TAXID_ERR_CHECK_DIGIT = -3007,  // CNPJ and CPF: the check digits do not match
  KVL_CPF_ERR_NULL = -3011,
  KVL_CPF_ERR_FORMATED = -3012,  // printed form (14 characters) with a foreign character or over 11 digits
  KVL_CPF_ERR_NUMERIC = -3013,   // bare form (11 characters) with a non-digit
  KVL_CPF_ERR_TOO_SHORT = -3014,
  KVL_CPF_ERR_TOO_BIG = -3015,
  KVL_CPF_ERR_DIGITS = -3017,  // the digit computation did not get exactly 11 digits
};

// Checks a CNPJ, bare ("12345678000195") or printed ("12.345.678/0001-95"). A text holding a "."
// is taken as the printed form (18 characters), any other as the bare form (14 characters).
// Returns 0 when both check digits are right, else a negative code above.
int KVL_Check_CNPJ(const char* pCNPJ);

// Checks a CPF, bare ("12345678909") or printed ("123.456.789-09"). A text holding a "." is taken
// as the printed form (14 characters), any other as the bare form (11 characters).
// Returns 0 when both check digits are right, else a negative code above.
int KVL_Check_CPF(const char* pCPF);

// One CPF check digit over `pCPF`, exactly 11 digit characters: the first with `iFirstWeight` 10,
// the second with 11 (weights from iFirstWeight down to 2). Returns the digit 0..9, or -3017 for
// a null text, a text that is not exactly 11 digits, or another weight.
int KVL_GetCPFCheckDigit(const char* pCPF, int iFirstWeight);

// A short description of a result of the checks above ("valido", "digito verificador errado"...).
const char* KVL_TaxIdResultText(int rc);
