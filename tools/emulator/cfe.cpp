// SPDX-License-Identifier: MIT
// The emulated SAT's fiscal documents.
#include "cfe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads and writes CF-e data as plain text: values are found by searching the XML for tag names,
// without an XML parser. parse_sale narrows the text step by step, from infCFe to its sections to
// single fields, and returns with ok still false at the first check that fails. Amounts are turned
// into whole cents as they are read. access_key joins fixed-width parts into 43 digits and has
// key_check_digit supply the last one. The functions share no state.
bool digits_only(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number of the CF-e ("1.0000", "10.00"); false when it is none.
bool decimal(const std::string& text, double* value) {
  // strtod on an empty text leaves end on the terminating null and yields 0, so the test below
  // would accept it.
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && *value >= 0;
}

// An absent or malformed amount counts as 0, which lets optional fields be added without a check.
// Rounding matters: 0.29 * 100 is slightly below 29 in binary, and truncation would give 28.
long long cents_of(const std::string& text) {
  double v = 0;
  return decimal(text, &v) ? std::llround(v * 100) : 0;
}

// Gives exactly `width` digits: too many lose their leading ones, too few get zeros in front. With
// width 4, "12.345" becomes "2345" and "7" becomes "0007".
std::string digits(const std::string& s, size_t width) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  if (d.size() > width) d = d.substr(d.size() - width);
  return std::string(width - d.size(), '0') + d;
}

}  // namespace

std::string xml_value(const std::string& xml, const std::string& tag, size_t from) {
  for (size_t at = xml.find("<" + tag, from); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const size_t after = at + 1 + tag.size();
    // The name must end here, or a search for one tag would stop at a longer name that begins the
    // same way.
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) continue;
    const size_t open_end = xml.find('>', after);
    if (open_end == std::string::npos || xml[open_end - 1] == '/') return "";
    const size_t close = xml.find("</" + tag + ">", open_end);
    return close == std::string::npos ? "" : xml.substr(open_end + 1, close - open_end - 1);
  }
  return "";
}

std::string xml_attribute(const std::string& xml, const std::string& name) {
  // The leading space keeps the name from matching the tail of a longer attribute name.
  const std::string mark = " " + name + "=\"";
  const size_t at = xml.find(mark);
  if (at == std::string::npos) return "";
  const size_t end = xml.find('"', at + mark.size());
  return end == std::string::npos ? "" : xml.substr(at + mark.size(), end - at - mark.size());
}

SaleData parse_sale(const std::string& xml) {
  SaleData s;
  if (xml.find("<CFe>") == std::string::npos && xml.find("<CFe ") == std::string::npos) return s;
  const std::string inf = xml_value(xml, "infCFe");
  if (inf.empty()) return s;
  const std::string ide = xml_value(inf, "ide");
  s.sign_ac = xml_value(ide, "signAC");
  s.cash_desk = xml_value(ide, "numeroCaixa");
  s.emit_cnpj = xml_value(xml_value(inf, "emit"), "CNPJ");
  const std::string dest = xml_value(inf, "dest");
  s.dest_id = xml_value(dest, "CPF");
  if (s.dest_id.empty()) s.dest_id = xml_value(dest, "CNPJ");
  // A missing CNPJ passes here; one that is given must be 14 digits.
  if (!s.emit_cnpj.empty() && (!digits_only(s.emit_cnpj) || s.emit_cnpj.size() != 14)) return s;

  int count = 0;
  for (size_t at = inf.find("<det"); at != std::string::npos; at = inf.find("<det", at + 1)) {
    const size_t end = inf.find("</det>", at);
    if (end == std::string::npos) return s;
    const std::string det = inf.substr(at, end + 6 - at);
    s.items += det;
    const std::string prod = xml_value(det, "prod");
    double qty = 0, price = 0;
    if (!decimal(xml_value(prod, "qCom"), &qty) || !decimal(xml_value(prod, "vUnCom"), &price)) return s;
    // Each item is rounded to cents before it is added: 2.0000 at 5.25 with a vDesc of 0.50 adds
    // 1050 - 50 = 1000.
    s.total_cents +=
        std::llround(qty * price * 100) - cents_of(xml_value(prod, "vDesc")) + cents_of(xml_value(prod, "vOutro"));
    ++count;
    // The search goes on from this item's closing tag, so nothing inside the item is taken as
    // another one.
    at = end;
  }
  if (count == 0) return s;
  const std::string adjust = xml_value(xml_value(inf, "total"), "DescAcrEntr");
  s.total_cents += cents_of(xml_value(adjust, "vAcresSubtot")) - cents_of(xml_value(adjust, "vDescSubtot"));
  s.ok = s.total_cents >= 0;
  return s;
}

int key_check_digit(const std::string& digits43) {
  int sum = 0, weight = 2;
  for (size_t i = digits43.size(); i-- > 0;) {
    sum += (digits43[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  // For "12" the sum is 2*2 + 1*3 = 7, so the digit is 11 - 7 = 4.
  const int dv = 11 - sum % 11;
  return dv >= 10 ? 0 : dv;
}

std::string access_key(int uf, const std::string& yymm, const std::string& cnpj, const std::string& serial, int number,
                       int code) {
  char head[8];
  std::snprintf(head, sizeof head, "%02d", uf % 100);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%06d%06d", number % 1000000, code % 1000000);
  // The widths add up to the 43 digits the check digit is computed over: 2 + 4 + 14 + 2 + 9 + 12.
  // The modulo operations above keep the numeric parts within their widths.
  const std::string d = head + digits(yymm, 4) + digits(cnpj, 14) + "59" + digits(serial, 9) + tail;
  return "CFe" + d + static_cast<char>('0' + key_check_digit(d));
}

bool is_access_key(const std::string& key) {
  return key.size() == 47 && key.compare(0, 3, "CFe") == 0 &&
         key.find_first_not_of("0123456789", 3) == std::string::npos;
}

// The CNPJ starts at offset 9, after "CFe", two digits of UF and four of year and month.
std::string key_cnpj(const std::string& key) { return is_access_key(key) ? key.substr(9, 14) : std::string(); }

std::string money(long long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", cents / 100, cents % 100);
  return buf;
}
