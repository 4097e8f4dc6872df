// SPDX-License-Identifier: MIT
// The emulated SAT's state and its state file.
#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../common/state_file.h"
#include "cfe.h"

namespace {

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

std::string session_key(const std::string& text) {
  if (text.empty() || text.size() > 9) return "";
  for (char c : text)
    if (c < '0' || c > '9') return "";
  return std::to_string(std::atol(text.c_str()));
}

void state_keep_session(DeviceState* s, const std::string& session, const std::string& answer) {
  const std::string key = session_key(session);
  if (key.empty()) return;
  if (s->sessions.count(key) == 0) s->session_order.push_back(key);
  s->sessions[key] = answer;
  while (s->session_order.size() > kKeptSessions) {
    s->sessions.erase(s->session_order.front());
    s->session_order.pop_front();
  }
}

bool state_load(const std::string& path, DeviceState* s) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string k = line.substr(0, eq);
    const std::string v = unescape(line.substr(eq + 1));
    if (k == "ativado")
      s->activated = v == "1";
    else if (k == "codigoAtivacao")
      s->activation_code = v;
    else if (k == "codigoEmergencia")
      s->emergency_code = v;
    else if (k == "bloqueado")
      s->blocked = v == "1";
    else if (k == "assinaturaAC")
      s->signature = v;
    else if (k == "CNPJvalue")
      s->cnpj_value = v;
    else if (k == "CNPJcontribuinte")
      s->taxpayer_cnpj = v;
    else if (k == "cUF")
      s->uf = std::atoi(v.c_str());
    else if (k == "numeroSerie")
      s->serial = v;
    else if (k == "numeroDocumento")
      s->number = std::atoi(v.c_str());
    else if (k == "chaveUltimaVenda")
      s->last_sale_key = is_access_key(v) ? v : std::string();  // an edited file's stray text is no sale
    else if (k == "destinatarioUltimaVenda")
      s->last_sale_dest = v;
    else if (k == "valorUltimaVenda")
      s->last_sale_cents = std::atoll(v.c_str());
    else if (k == "ultimaSessaoFiscal")
      s->last_fiscal = v;
    else if (k == "listaInicial")
      s->first_key = v;
    else if (k == "listaFinal")
      s->last_key = v;
    else if (k == "dhUltimoCFe")
      s->last_cfe_stamp = v;
    else if (k.compare(0, 7, "sessao.") == 0)
      state_keep_session(s, k.substr(7), v);
  }
  return true;
}

bool state_save(const std::string& path, const DeviceState& s) {
  std::ostringstream out;
  out << "# tolvex-emulator: estado do SAT emulado\n";
  auto put = [&out](const char* k, const std::string& v) { out << k << '=' << escape(v) << '\n'; };
  put("ativado", s.activated ? "1" : "0");
  put("codigoAtivacao", s.activation_code);
  put("codigoEmergencia", s.emergency_code);
  put("bloqueado", s.blocked ? "1" : "0");
  put("assinaturaAC", s.signature);
  put("CNPJvalue", s.cnpj_value);
  put("CNPJcontribuinte", s.taxpayer_cnpj);
  put("cUF", std::to_string(s.uf));
  put("numeroSerie", s.serial);
  put("numeroDocumento", std::to_string(s.number));
  put("chaveUltimaVenda", s.last_sale_key);
  put("destinatarioUltimaVenda", s.last_sale_dest);
  put("valorUltimaVenda", std::to_string(s.last_sale_cents));
  put("ultimaSessaoFiscal", s.last_fiscal);
  put("listaInicial", s.first_key);
  put("listaFinal", s.last_key);
  put("dhUltimoCFe", s.last_cfe_stamp);
  for (const std::string& k : s.session_order) put(("sessao." + k).c_str(), s.sessions.at(k));
  return state_file_replace(path, out.str(), false);
}
