// SPDX-License-Identifier: MIT
#include "kvl_utils/cnpj_cpf.h"

#include <cstring>

#include "kvl_utils/trace_log.h"

namespace {

constexpr int CNPJ_DIGITS = 14;
constexpr int CNPJ_PRINTED_LEN = 18;
constexpr int CPF_DIGITS = 11;
constexpr int CPF_PRINTED_LEN = 14;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Copies the digits of a printed number into `out` (room for `max_digits` and the NUL), skipping
// the characters of `skip`. Returns the digit count, -1 on a foreign character, or max_digits + 1
// when the text holds more digits than the number has (nothing is written past `out`).
int copy_printed_digits(const char* text, int len, const char* skip, char* out, int max_digits) {
  int n = 0;
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (n == max_digits) return max_digits + 1;
      out[n++] = c;
    } else if (!std::strchr(skip, c)) {
      return -1;
    }
  }
  out[n] = '\0';
  return n;
}

// The check digit of a weighted sum: 0 when sum % 11 is 0 or 1, else 11 - (sum % 11).
int digit_of_sum(int sum) {
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

int text_len(const char* text) {
  const size_t n = std::strlen(text);
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

// The two numbers' forms and their format codes.
struct TaxIdForm {
  const char* name;    // "CNPJ" or "CPF" in the trace lines
  int digits;          // 14 or 11
  int printed_len;     // 18 or 14
  const char* skip;    // separators of the printed form
  bool few_digits_ok;  // a printed text with fewer digits goes on (the digit computation refuses it)
  int err_formated, err_numeric, err_short, err_big;
};

const TaxIdForm kCnpjForm = {"CNPJ",
                             CNPJ_DIGITS,
                             CNPJ_PRINTED_LEN,
                             "./-",
                             false,
                             KVL_CNPJ_ERR_FORMATED,
                             KVL_CNPJ_ERR_NUMERIC,
                             KVL_CNPJ_ERR_TOO_SHORT,
                             KVL_CNPJ_ERR_TOO_BIG};
const TaxIdForm kCpfForm = {"CPF",
                            CPF_DIGITS,
                            CPF_PRINTED_LEN,
                            ".-",
                            true,
                            KVL_CPF_ERR_FORMATED,
                            KVL_CPF_ERR_NUMERIC,
                            KVL_CPF_ERR_TOO_SHORT,
                            KVL_CPF_ERR_TOO_BIG};

// Checks the form of `text` and copies its digits into `digits` (room for form.digits and a NUL).
// A text holding a "." is the printed form, any other the bare one. Returns 0 or the format code,
// traced at level 4 for the reporting function `func`.
int copy_number(const TaxIdForm& form, const char* text, char* digits, const char* func) {
  const int len = text_len(text);
  const bool printed = std::strchr(text, '.') != nullptr;
  const int expected = printed ? form.printed_len : form.digits;
  if (len < expected) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]ER -------   %s[%02d:%s]too short\n", __LINE__,
                 func, form.err_short, form.name, len, text);
    return form.err_short;
  }
  if (len > expected) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]ER -------   %s[%02d:%s]Too Big \n", __LINE__,
                 func, form.err_big, form.name, len, text);
    return form.err_big;
  }
  if (printed) {
    // The separators' positions are not examined; the digits must fit the number.
    const int n = copy_printed_digits(text, len, form.skip, digits, form.digits);
    if (n < 0 || n > form.digits || (n < form.digits && !form.few_digits_ok)) {
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]ER Formated %s[%02d:%s]INVALID!!!\n", __LINE__,
                   func, form.err_formated, form.name, len, text);
      return form.err_formated;
    }
    return 0;
  }
  for (int i = 0; i < len; ++i) {
    if (!is_digit(text[i])) {
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]ER Numeric   %s[%02d:%s]INVALID!!!\n", __LINE__,
                   func, form.err_numeric, form.name, len, text);
      return form.err_numeric;
    }
    digits[i] = text[i];
  }
  digits[len] = '\0';
  return 0;
}

}  // namespace

int KVL_Check_CNPJ(const char* pCNPJ) {
  if (!pCNPJ) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER pCNPJ=NULL\n", __LINE__, __func__,
                 KVL_CNPJ_ERR_NULL);
    return KVL_CNPJ_ERR_NULL;
  }
  char digits[CNPJ_DIGITS + 1] = {};
  if (const int rc = copy_number(kCnpjForm, pCNPJ, digits, __func__)) return rc;

  static const int kWeights1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int kWeights2[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
  int sum1 = 0;
  int sum2 = 0;
  for (int i = 0; i < 12; ++i) {
    const int d = digits[i] - '0';
    sum1 += d * kWeights1[i];
    sum2 += d * kWeights2[i];
  }
  const int dv1 = digit_of_sum(sum1);
  const int dv2 = digit_of_sum(sum2 + 2 * dv1);
  const int given1 = digits[12] - '0';
  const int given2 = digits[13] - '0';
  if (given1 != dv1 || given2 != dv2) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER \n\t CNPJ[%02d:%s]VERYFY:FAILED\n\t   DV[%d%d]\n\t   DV[%d%d]Calc\n", __LINE__,
                 __func__, KVL_TAXID_ERR_CHECK_DIGIT, CNPJ_DIGITS, digits, given1, given2, dv1, dv2);
    return KVL_TAXID_ERR_CHECK_DIGIT;
  }
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]OK CNPJ[%02d:%s]VERYFY:SUCCESS!!!\n", __LINE__,
               __func__, 0, CNPJ_DIGITS, digits);
  return 0;
}

int KVL_GetCPFCheckDigit(const char* pCPF, int iFirstWeight) {
  if (!pCPF) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER pCPF=NULL\n", __LINE__, __func__,
                 KVL_CPF_ERR_DIGITS);
    return KVL_CPF_ERR_DIGITS;
  }
  const int len = text_len(pCPF);
  bool all_digits = len == CPF_DIGITS;
  for (int i = 0; all_digits && i < len; ++i) all_digits = is_digit(pCPF[i]);
  if (!all_digits) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER pCPF[%02d:%s]Invalid Len Expected 11\n",
                 __LINE__, __func__, KVL_CPF_ERR_DIGITS, len, pCPF);
    return KVL_CPF_ERR_DIGITS;
  }
  // The weights run from the first one down to 2, one digit each: a first weight of 2 to 11 stays
  // within the ten digits before the last; below 2 weighs nothing, above 11 would take them all.
  if (iFirstWeight < 2 || iFirstWeight > 11) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER iFirstWeight[%d]Invalid Expected 2 to 11\n",
                 __LINE__, __func__, KVL_CPF_ERR_DIGITS, iFirstWeight);
    return KVL_CPF_ERR_DIGITS;
  }
  int sum = 0;
  for (int i = 0, w = iFirstWeight; w >= 2; ++i, --w) sum += (pCPF[i] - '0') * w;
  return digit_of_sum(sum);
}

int KVL_Check_CPF(const char* pCPF) {
  if (!pCPF) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER pCPF=NULL\n", __LINE__, __func__,
                 KVL_CPF_ERR_NULL);
    return KVL_CPF_ERR_NULL;
  }
  char digits[CPF_DIGITS + 1] = {};
  if (const int rc = copy_number(kCpfForm, pCPF, digits, __func__)) return rc;

  const int n = static_cast<int>(std::strlen(digits));
  const int first = KVL_GetCPFCheckDigit(digits, 10);
  const int second = first < 0 ? first : KVL_GetCPFCheckDigit(digits, 11);
  if (first < 0 || second < 0) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF, "[%04d] %s rc[%06d]ER -------   CPF[%02d:%s]INVALID!!!\n", __LINE__,
                 __func__, KVL_CPF_ERR_DIGITS, n, digits);
    return KVL_CPF_ERR_DIGITS;
  }
  const int given = (digits[9] - '0') * 10 + (digits[10] - '0');
  const int calc = first * 10 + second;
  if (given != calc) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s rc[%06d]ER \n\t          CPF[%02d:%s]VERYFY:FAIL\n\t     iCkDigit[%02d]\n\t "
                 "iCalcCkDigit[%02d]Calc\n",
                 __LINE__, __func__, KVL_TAXID_ERR_CHECK_DIGIT, n, digits, given, calc);
    return KVL_TAXID_ERR_CHECK_DIGIT;
  }
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF,
               "[%04d] %s rc[%06d]OK \n\t          CPF[%02d:%s]VERYFY:PASS\n\t     ickDigit[%02d]\n\t "
               "iCalcCkDigit[%02d]Calc\n",
               __LINE__, __func__, 0, n, digits, given, calc);
  return 0;
}

const char* KVL_TaxIdResultText(int rc) {
  switch (rc) {
    case 0:
      return "valido";
    case KVL_CNPJ_ERR_NULL:
      return "CNPJ ausente";
    case KVL_CNPJ_ERR_FORMATED:
      return "CNPJ formatado invalido (caractere estranho ou numero de digitos diferente de 14)";
    case KVL_CNPJ_ERR_NUMERIC:
      return "CNPJ numerico com caractere nao numerico";
    case KVL_CNPJ_ERR_TOO_SHORT:
      return "CNPJ curto demais";
    case KVL_CNPJ_ERR_TOO_BIG:
      return "CNPJ longo demais";
    case KVL_TAXID_ERR_CHECK_DIGIT:
      return "digito verificador errado";
    case KVL_CPF_ERR_NULL:
      return "CPF ausente";
    case KVL_CPF_ERR_FORMATED:
      return "CPF formatado invalido (caractere estranho ou mais de 11 digitos)";
    case KVL_CPF_ERR_NUMERIC:
      return "CPF numerico com caractere nao numerico";
    case KVL_CPF_ERR_TOO_SHORT:
      return "CPF curto demais";
    case KVL_CPF_ERR_TOO_BIG:
      return "CPF longo demais";
    case KVL_CPF_ERR_DIGITS:
      return "CPF sem exatamente 11 digitos";
    default:
      return "resultado desconhecido";
  }
}
