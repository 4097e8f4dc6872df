// SPDX-License-Identifier: MIT
// The CNPJ and CPF checks against any text, as a terminated copy of exactly its length: no read
// past it, and only the results the checks define. A correct number stays correct in its other
// form.
//
// Input: the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kvl_utils/cnpj_cpf.h"

namespace {
bool known(int rc, int first, int last) {
  return rc == 0 || rc == KVL_TAXID_ERR_CHECK_DIGIT || (rc <= first && rc >= last);
}

std::string digits_of(const char* s) {
  std::string d;
  for (; *s; ++s)
    if (*s >= '0' && *s <= '9') d += *s;
  return d;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  fuzz_support::trace_log(31);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz_support::terminated(std::string(reinterpret_cast<const char*>(data), size));

  const int cnpj = KVL_Check_CNPJ(text.get());
  if (!known(cnpj, KVL_CNPJ_ERR_NULL, KVL_CNPJ_ERR_TOO_BIG)) std::abort();
  const int cpf = KVL_Check_CPF(text.get());
  if (!known(cpf, KVL_CPF_ERR_NULL, KVL_CPF_ERR_DIGITS)) std::abort();
  if (KVL_TaxIdResultText(cnpj) == nullptr || KVL_TaxIdResultText(cpf) == nullptr) std::abort();

  // A correct number in its printed form is correct bare, too.
  const std::string d = digits_of(text.get());
  if (cnpj == 0 && std::strchr(text.get(), '.') && KVL_Check_CNPJ(d.c_str()) != 0) std::abort();
  if (cpf == 0 && std::strchr(text.get(), '.') && d.size() == 11 && KVL_Check_CPF(d.c_str()) != 0) std::abort();
  return 0;
}
