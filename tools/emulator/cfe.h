// SPDX-License-Identifier: MIT
// The fiscal documents of the emulated SAT: what it reads from a sale's or cancellation's data,
// the access keys it gives ("CFe" and 44 digits, the last a modulo-11 check digit), and the CF-e
// XML it returns.
#pragma once

#include <string>

// What a sale's data (the AC's CF-e XML) says, as far as the emulator checks it.
struct SaleData {
  bool ok = false;        // well formed: <CFe>, <infCFe>, at least one item with quantity and price
  std::string emit_cnpj;  // <emit><CNPJ>
  std::string sign_ac;    // <ide><signAC>
  std::string cash_desk;  // <ide><numeroCaixa>
  std::string dest_id;    // <dest><CPF> or <dest><CNPJ>, "" for none
  long long total_cents = 0;
  std::string items;  // the <det> elements as given
};

SaleData parse_sale(const std::string& xml);

// The text between <tag ...> and </tag>, the first after `from`; "" when there is none.
std::string xml_value(const std::string& xml, const std::string& tag, size_t from = 0);
// The value of attribute `name` (name="value") anywhere in the text; "" when there is none.
std::string xml_attribute(const std::string& xml, const std::string& name);

// The modulo-11 check digit of a key's first 43 digits: weights 2 to 9 from the right, repeated;
// 0 when 11 minus the remainder is 10 or 11.
int key_check_digit(const std::string& digits43);
// "CFe" and the 44 digits: UF, year and month (YYMM), the issuer's CNPJ, model 59, the SAT's
// serial number, the document number, a code and the check digit.
std::string access_key(int uf, const std::string& yymm, const std::string& cnpj, const std::string& serial, int number,
                       int code);

// Whether `key` has the form of an access key: "CFe" and 44 digits.
bool is_access_key(const std::string& key);
// The issuer's CNPJ within an access key (its digits 7 to 20); "" when `key` is not one.
std::string key_cnpj(const std::string& key);

// An amount in cents as the CF-e writes it ("10.00").
std::string money(long long cents);
