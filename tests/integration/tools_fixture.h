// SPDX-License-Identifier: MIT
// The fixture of the tool scenarios: the emulator on COM7 (serial_emulator.h), tolvex-cli's
// subcommands run as a person runs them (the library found next to the program), and the
// answers taken apart.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kvl_utils/base64.h"
#include "serial_emulator.h"

namespace tolvex_it {

// A sale as an AC sends it: two items (2 x 3.25 and 1 x 10.00, less 0.50 off the second), a CPF.
inline const char* const kSaleXml =
    "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E "
    "RETAGUARDA DO SAT</signAC><numeroCaixa>002</numeroCaixa></ide><emit><CNPJ>11111111111111</CNPJ><IE>111111111111"
    "</IE><indRatISSQN>N</indRatISSQN></emit><dest><CPF>52998224725</CPF></dest><det nItem=\"1\"><prod><cProd>1</cProd>"
    "<xProd>Café</xProd><NCM>09012100</NCM><CFOP>5102</CFOP><uCom>un</uCom><qCom>2.0000</qCom><vUnCom>3.25</vUnCom>"
    "<indRegra>A</indRegra></prod></det><det nItem=\"2\"><prod><cProd>2</cProd><xProd>Pão</xProd><NCM>19059090</NCM>"
    "<CFOP>5102</CFOP><uCom>kg</uCom><qCom>1.0000</qCom><vUnCom>10.00</vUnCom><indRegra>A</indRegra><vDesc>0.50</vDesc>"
    "</prod></det><total/><pgto><MP><cMP>01</cMP><vMP>20.00</vMP></MP></pgto></infCFe></CFe>";
inline const char* const kSaleTotal = "16.00";
inline const char* const kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
// Software house and taxpayer, as AssociarAssinatura takes them.
inline const char* const kCnpjValue = "1671611400017211111111111111";

inline std::string cancel_xml(const std::string& key) {
  return "<CFeCanc><infCFe chCanc=\"" + key +
         "\"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>"
         "<numeroCaixa>002</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>";
}

// The fields of an answer: every '|' separates two.
inline std::vector<std::string> split_fields(const std::string& answer) {
  std::vector<std::string> out(1);
  for (char c : answer) {
    if (c == '|')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

inline std::string decode64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 1, '\0');
  size_t len = 0;
  if (KVL_Base64Decoder(text.data(), text.size(), &out[0], &len) < 0) return "";
  out.resize(len);
  return out;
}

// A CF-e key: "CFe", 44 digits, the last the modulo-11 check digit of the others.
inline bool valid_key(const std::string& key) {
  if (key.size() != 47 || key.compare(0, 3, "CFe") != 0) return false;
  int sum = 0, weight = 2;
  for (size_t i = 45; i >= 3; --i) {
    if (key[i] < '0' || key[i] > '9') return false;
    sum += (key[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int dv = 11 - sum % 11;
  return key[46] == '0' + (dv >= 10 ? 0 : dv);
}

class ToolScenario : public SerialScenario {
 protected:
  void SetUp() override {
    SerialScenario::SetUp();
    set_env("TOLVEX_CLI_STATE", path("sessoes"));
  }
  // tolvex-cli with `args` (a subcommand and its options), the library left to be found.
  std::vector<std::string> tool_argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv;
    if (is_wine())
      argv = {"wine", win32_bin() + "/tolvex-cli.exe"};
    else
      argv = {native_bin() + "/tolvex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Runs it; the line ends of the Windows build's text output become "\n".
  RunResult tool(const std::vector<std::string>& args, int timeout_ms = 60000) const {
    RunResult r = run(tool_argv(args), timeout_ms);
    for (std::string* text : {&r.out, &r.err}) text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    return r;
  }
  // The "label: value" lines of a labelled answer.
  static std::map<std::string, std::string> labelled(const std::string& out) {
    std::map<std::string, std::string> m;
    for (const std::string& l : answers(out)) {
      const size_t colon = l.find(':');
      if (colon == std::string::npos) continue;
      const size_t value = l.find_first_not_of(' ', colon + 1);
      m[l.substr(0, colon)] = value == std::string::npos ? "" : l.substr(value);
    }
    return m;
  }
};

}  // namespace tolvex_it
