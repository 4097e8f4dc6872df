// SPDX-License-Identifier: MIT
// The emulated SAT's answers: each command checks the request against the device's state, changes
// the state as a device does, and answers in its command's layout (tools/common/sat_layouts.h)
// with the return code and the device's Portuguese message.
#include "answers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "../common/sat_layouts.h"
#include "api/tool_interface.h"
#include "cfe.h"
#include "platform/platform.h"

namespace {

// The device's own texts, in UTF-8; codes not listed use the catalogue's message.
struct Message {
  int code;
  const char* text;
};
const Message kMessages[] = {
    {4000, "Ativado corretamente"},
    {4001, "Erro na criação do certificado processo de ativação"},
    {4002, "SEFAZ não reconhece este SAT (CNPJ inválido)"},
    {4003, "SAT já ativado"},
    {4099, "Erro desconhecido na ativação: código de ativação inválido"},
    {5000, "Certificado transmitido com sucesso"},
    {5001, "Código de ativação inválido"},
    {5002, "Certificado inválido"},
    {6000, "Emitido com sucesso + conteúdo notas."},
    {6001, "Código de ativação inválido"},
    {6002, "SAT ainda não ativado"},
    {6003, "SAT não vinculado ao AC"},
    {6004, "Vinculação do AC não confere"},
    {6005, "Tamanho do CF-e-SAT superior a 1.500KB"},
    {6006, "SAT bloqueado pelo contribuinte"},
    {6010, "Erro de validação do conteúdo"},
    {7000, "Cupom cancelado com sucesso + conteúdo CF-eSAT cancelado."},
    {7001, "Código de ativação inválido"},
    {7004, "CF-e-SAT do cupom não corresponde à última venda"},
    {7006, "SAT bloqueado pelo contribuinte"},
    {7010, "Erro de validação do conteúdo"},
    {8000, "SAT em operação"},
    {9000, "Emitido com sucesso"},
    {9001, "Código de ativação inválido"},
    {9002, "SAT ainda não ativado"},
    {10000, "Resposta com Sucesso."},
    {10001, "Código de ativação inválido"},
    {11001, "Código de ativação inválido"},
    {11002, "SAT ainda não ativado"},
    {11003, "Sessão não existe"},
    {12000, "Rede Configurada com Sucesso"},
    {12001, "Código de ativação inválido"},
    {12002, "Erro na formação do arquivo de configuração"},
    {13000, "Assinatura do AC Registrada"},
    {13002, "Assinatura fora do padrão informado"},
    {13003, "CNPJ da empresa desenvolvedora não confere"},
    {13004, "CNPJ do contribuinte não confere"},
    {13005, "SAT não ativado ou bloqueado"},
    {13099, "Erro desconhecido: código de ativação inválido"},
    {14000, "Software Atualizado com Sucesso"},
    {14001, "Código de ativação inválido"},
    {15000, "Transferência completa"},
    {15001, "Código de ativação inválido"},
    {16000, "Equipamento SAT bloqueado com sucesso."},
    {16001, "Código de ativação inválido"},
    {16002, "Equipamento SAT já está bloqueado"},
    {17000, "Equipamento SAT desbloqueado com sucesso."},
    {17001, "Código de ativação inválido"},
    {17004, "Equipamento SAT não está bloqueado"},
    {18000, "Código de ativação alterado com sucesso."},
    {18001, "Código de ativação inválido"},
    {18002, "Código de ativação de emergência incorreto"},
    {18099, "Erro desconhecido"},
    {19001, "Código de ativação inválido"},
    {19002, "SAT ainda não ativado"},
    {19003, "Nenhuma sessão fiscal registrada"},
};

constexpr size_t kMaxSaleBytes = 1500 * 1024;

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

std::string code5(int code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", code);
  return buf;
}

// Local date and time as YYYYMMDDhhmmss.
std::string now_stamp() {
  PlatTime t;
  plat_local_now(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string fill_session(std::string text, const std::string& session) {
  // The search goes on after the inserted text, which may itself hold the mark.
  for (size_t at = text.find("{session}"); at != std::string::npos; at = text.find("{session}", at + session.size()))
    text.replace(at, 9, session);
  return text;
}

// The head of an answer: session, return code, (alert code,) message, SEFAZ code and message. The
// message is the code's own unless one is given.
std::string head(const std::string& session, int code, bool fiscal, const std::string& message = std::string()) {
  return session + "|" + code5(code) + (fiscal ? "|0000|" : "|") + (message.empty() ? device_message(code) : message) +
         "||";
}

struct Request {
  const std::vector<std::string>& f;
  std::string session;
  int row;
  DeviceState& s;
  int prefix() const { return (row + 4) * 1000; }
  bool fiscal() const { return sat_layout::kLayouts[row].fiscal_head; }
  std::string error(int code) const { return head(session, code, fiscal()); }
  // An error answer whose message says which check failed, where one code covers several.
  std::string error(int code, const std::string& message) const { return head(session, code, fiscal(), message); }
};

// The checks most commands share, in a device's order: activated, activation code, blocked.
// Each code is the command's own (0: not checked); returns the failing code, or 0.
int common_checks(const Request& r, int not_active, int bad_code, int blocked) {
  if (!r.s.activated) return not_active;
  if (bad_code && field(r.f, 2) != r.s.activation_code) return bad_code;
  if (blocked && r.s.blocked) return blocked;
  return 0;
}

std::string cfe_xml(const DeviceState& s, const std::string& key, const std::string& stamp, const SaleData& sale) {
  const std::string number = key.substr(34, 6);
  std::string dest = sale.dest_id.empty()        ? "<dest/>"
                     : sale.dest_id.size() == 11 ? "<dest><CPF>" + sale.dest_id + "</CPF></dest>"
                                                 : "<dest><CNPJ>" + sale.dest_id + "</CNPJ></dest>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"" + key +
         "\" versao=\"0.08\" versaoDadosEnt=\"0.08\" versaoSB=\"010000\"><ide><cUF>" + std::to_string(s.uf) +
         "</cUF><cNF>" + key.substr(40, 6) + "</cNF><mod>59</mod><nserieSAT>" + s.serial + "</nserieSAT><nCFe>" +
         number + "</nCFe><dEmi>" + stamp.substr(0, 8) + "</dEmi><hEmi>" + stamp.substr(8) + "</hEmi><cDV>" +
         key.substr(46) + "</cDV><tpAmb>2</tpAmb><signAC>" + sale.sign_ac + "</signAC><numeroCaixa>" + sale.cash_desk +
         "</numeroCaixa></ide><emit><CNPJ>" + sale.emit_cnpj + "</CNPJ></emit>" + dest + sale.items + "<total><vCFe>" +
         money(sale.total_cents) + "</vCFe></total></infCFe></CFe>";
}

// The next document's key.
std::string next_key(DeviceState* s, const std::string& cnpj, const std::string& stamp, int number) {
  static std::mt19937 random(std::random_device{}());
  const int code = static_cast<int>(random() % 1000000);
  return access_key(s->uf, stamp.substr(2, 4), cnpj.empty() ? s->taxpayer_cnpj : cnpj, s->serial, number, code);
}

void note_issued(DeviceState* s, const std::string& key, const std::string& stamp) {
  if (s->first_key.empty()) s->first_key = key;
  s->last_key = key;
  s->last_cfe_stamp = stamp;
}

std::string qr_signature(const std::string& key, const std::string& stamp, long long cents) {
  return base64("assinatura QR-Code " + key + "|" + stamp + "|" + money(cents));
}

std::string sale(const Request& r, bool test) {
  const int p = r.prefix();
  const std::string& xml = field(r.f, 3);
  if (int e = common_checks(r, p + 2, p + 1, test ? 0 : p + 6)) return r.error(e);
  if (!test && xml.size() > kMaxSaleBytes) return r.error(p + 5);
  const SaleData data = parse_sale(xml);
  if (!data.ok) return r.error(test ? p + 99 : p + 10);
  if (!test && !r.s.signature.empty() && data.sign_ac != r.s.signature) return r.error(p + 4);

  const std::string stamp = now_stamp();
  const int number = test ? r.s.number + 1 : ++r.s.number;
  const std::string key = next_key(&r.s, data.emit_cnpj, stamp, number);
  const std::string file = base64(cfe_xml(r.s, key, stamp, data));
  char num[16];
  std::snprintf(num, sizeof num, "%06d", number);
  if (test) return head(r.session, p, false) + "|" + file + "|" + stamp + "|" + num + "|" + key;
  note_issued(&r.s, key, stamp);
  r.s.last_sale_key = key;
  r.s.last_sale_dest = data.dest_id;
  r.s.last_sale_cents = data.total_cents;
  r.s.last_fiscal = head(r.session, p, true) + "|" + file + "|" + stamp + "|" + key + "|" + money(data.total_cents) +
                    "|" + data.dest_id + "|" + qr_signature(key, stamp, data.total_cents);
  return r.s.last_fiscal;
}

std::string cancel(const Request& r) {
  const int p = r.prefix();
  const std::string key = field(r.f, 3);
  const std::string& xml = field(r.f, 4);
  if (int e = common_checks(r, p + 99, p + 1, p + 6)) return r.error(e);
  if (r.s.last_sale_key.empty() || key != r.s.last_sale_key) return r.error(p + 4);
  const std::string chcanc = xml_attribute(xml, "chCanc");
  if (xml.find("<CFeCanc") == std::string::npos || (!chcanc.empty() && chcanc != key)) return r.error(p + 10);

  const std::string stamp = now_stamp();
  const std::string ide = xml_value(xml, "ide");
  const std::string cnpj = key_cnpj(key);
  const std::string canc_key = next_key(&r.s, cnpj, stamp, ++r.s.number);
  const std::string file =
      base64("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"" + canc_key + "\" chCanc=\"" + key +
             "\" versao=\"0.08\"><dEmi>" + stamp.substr(0, 8) + "</dEmi><hEmi>" + stamp.substr(8) + "</hEmi><ide>" +
             ide + "</ide><emit><CNPJ>" + cnpj + "</CNPJ></emit><total><vCFe>" + money(r.s.last_sale_cents) +
             "</vCFe></total></infCFe></CFeCanc>");
  note_issued(&r.s, canc_key, stamp);
  r.s.last_fiscal = head(r.session, p, true) + "|" + file + "|" + stamp + "|" + canc_key + "|" +
                    money(r.s.last_sale_cents) + "|" + r.s.last_sale_dest + "|" +
                    qr_signature(canc_key, stamp, r.s.last_sale_cents);
  r.s.last_sale_key.clear();  // a sale is cancelled once
  return r.s.last_fiscal;
}

std::string activate(const Request& r) {
  const int p = r.prefix();
  const std::string code = field(r.f, 3);
  const std::string cnpj = field(r.f, 4);
  if (r.s.activated) return r.error(p + 3);
  if (code.size() < 8 || code.size() > 32) return r.error(p + 99);
  if (cnpj.size() != 14 || cnpj.find_first_not_of("0123456789") != std::string::npos) return r.error(p + 2);
  r.s.activated = true;
  r.s.activation_code = code;
  r.s.taxpayer_cnpj = cnpj;
  const int uf = std::atoi(field(r.f, 5).c_str());
  if (uf > 0) r.s.uf = uf;
  return head(r.session, p, false) + "|" +
         base64("-----BEGIN CERTIFICATE REQUEST-----\nSAT " + r.s.serial + " CNPJ " + cnpj +
                "\n-----END CERTIFICATE REQUEST-----\n");
}

std::string associate(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 5, p + 99, p + 5)) return r.error(e);
  const std::string cnpjs = field(r.f, 3);
  const std::string signature = field(r.f, 4);
  if (cnpjs.size() != 28 || cnpjs.find_first_not_of("0123456789") != std::string::npos) return r.error(p + 3);
  if (cnpjs.substr(14) != r.s.taxpayer_cnpj) return r.error(p + 4);
  if (signature.empty()) return r.error(p + 2);
  r.s.cnpj_value = cnpjs;
  r.s.signature = signature;
  return head(r.session, p, false);
}

std::string status(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, 0, p + 1, 0)) return r.error(e);
  const std::string stamp = now_stamp();
  const std::string last = r.s.last_key.empty() ? "" : r.s.last_key;
  const std::string fields[] = {r.s.serial,
                                "DHCP",
                                "192.168.0.10",
                                "00:11:22:33:44:55",
                                "255.255.255.0",
                                "192.168.0.1",
                                "8.8.8.8",
                                "8.8.4.4",
                                "CONECTADO",
                                "ALTO",
                                "4 GB",
                                "1 GB",
                                stamp,
                                "01.00.00",
                                "0.08",
                                last,
                                r.s.first_key,
                                last,
                                r.s.last_cfe_stamp,
                                stamp,
                                "20240101",
                                "20291231",
                                r.s.blocked ? "2" : "0"};
  std::string a = head(r.session, p, false);
  for (const std::string& v : fields) a += "|" + v;
  return a;
}

// The refusals that share the code 18099 each say what was wrong.
std::string exchange_code(const Request& r) {
  const int p = r.prefix();
  if (!r.s.activated) return r.error(p + 99, "Erro desconhecido: SAT ainda não ativado");
  const int option = std::atoi(field(r.f, 3).c_str());
  if (option == 2 ? field(r.f, 2) != r.s.emergency_code : field(r.f, 2) != r.s.activation_code)
    return r.error(option == 2 ? p + 2 : p + 1);
  const std::string next = field(r.f, 4);
  if (next != field(r.f, 5)) return r.error(p + 99, "Erro desconhecido: o novo código e a confirmação não conferem");
  if (next.size() < 8) return r.error(p + 99, "Erro desconhecido: o novo código tem menos de 8 caracteres");
  if (next.size() > 32) return r.error(p + 99, "Erro desconhecido: o novo código tem mais de 32 caracteres");
  r.s.activation_code = next;
  return head(r.session, p, false);
}

std::string query_session(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 2, p + 1, 0)) return r.error(e);
  auto asked = r.s.sessions.find(session_key(field(r.f, 3)));
  return asked != r.s.sessions.end() ? asked->second : r.error(p + 3);
}

// The answer of each command: answer_<exported name>.
std::string answer_AtivarSAT(const Request& r) { return activate(r); }
std::string answer_EnviarDadosVenda(const Request& r) { return sale(r, false); }
std::string answer_TesteFimAFim(const Request& r) { return sale(r, true); }
std::string answer_CancelarUltimaVenda(const Request& r) { return cancel(r); }
std::string answer_ConsultarSAT(const Request& r) { return head(r.session, r.prefix(), false); }
std::string answer_ConsultarStatusOperacional(const Request& r) { return status(r); }
std::string answer_ConsultarNumeroSessao(const Request& r) { return query_session(r); }
std::string answer_AssociarAssinatura(const Request& r) { return associate(r); }
std::string answer_TrocarCodigoDeAtivacao(const Request& r) { return exchange_code(r); }

std::string answer_ConsultarUltimaSessaoFiscal(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 2, p + 1, 0)) return r.error(e);
  return r.s.last_fiscal.empty() ? r.error(p + 3) : r.s.last_fiscal;
}

std::string answer_BloquearSAT(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 99, p + 1, 0)) return r.error(e);
  if (r.s.blocked) return r.error(p + 2);
  r.s.blocked = true;
  return head(r.session, p, false);
}

std::string answer_DesbloquearSAT(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 99, p + 1, 0)) return r.error(e);
  if (!r.s.blocked) return r.error(p + 4);
  r.s.blocked = false;
  return head(r.session, p, false);
}

std::string answer_ConfigurarInterfaceDeRede(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 99, p + 1, 0)) return r.error(e);
  return field(r.f, 3).find("<config>") == std::string::npos ? r.error(p + 2) : head(r.session, p, false);
}

std::string answer_ExtrairLogs(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 99, p + 1, 0)) return r.error(e);
  return head(r.session, p, false) + "|" +
         base64(now_stamp() + " SAT " + r.s.serial + ": " + std::to_string(r.s.number) + " documentos emitidos\n");
}

// A command that only checks the activation code and answers its success head.
std::string plain_answer(const Request& r) {
  const int p = r.prefix();
  if (int e = common_checks(r, p + 99, p + 1, 0)) return r.error(e);
  return head(r.session, p, false);
}
std::string answer_ComunicarCertificadoICPBRASIL(const Request& r) { return plain_answer(r); }
std::string answer_AtualizarSoftwareSAT(const Request& r) { return plain_answer(r); }

// The dispatch: the catalogue row's answer function.
std::string command_answer(const Request& r) {
  switch (r.row) {
#define SAT_ANSWER_CASE(id, name, prefix, timeout, answer, args) \
  case id:                                                       \
    return answer_##name(r);
    SAT_COMMAND_TABLE(SAT_ANSWER_CASE)
#undef SAT_ANSWER_CASE
  }
  return r.session + "|99999|Comando desconhecido||";
}

}  // namespace

std::string device_message(int code) {
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  const CodRetSAT* row = SAT_FindRetCode(code);
  return row ? row->pcMsg : "Erro desconhecido";
}

std::string base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool answers_add(const std::string& entry, AnswerBook* book) {
  const size_t eq = entry.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  const std::string name = entry.substr(0, eq);
  const std::string text = entry.substr(eq + 1);
  if (text.size() > 1 && text[0] == '!') {
    char* end = nullptr;
    const long code = std::strtol(text.c_str() + 1, &end, 10);
    if (*end != '\0' || code <= 0 || code > 99999) return false;
    book->errors[name] = static_cast<int>(code);
  } else {
    book->given[name] = text;
  }
  return true;
}

bool answers_load_file(const std::string& path, AnswerBook* book, int* bad_line) {
  std::ifstream in(path, std::ios::binary);
  *bad_line = 0;
  if (!in) return false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!answers_add(line, book)) {
      *bad_line = number;
      return false;
    }
  }
  return true;
}

std::string answer_for(const std::vector<std::string>& fields, size_t frame_size, AnswerBook* book) {
  const std::string name = field(fields, 0);
  const std::string session = field(fields, 1);
  const int row = SAT_CmdIndexOf(name.c_str());

  std::string answer;
  const auto given = book->given.find(name);
  const auto error = book->errors.find(name);
  if (row >= 0 && book->busy > 0) {
    --book->busy;
    char buf[SAT_98_RETURN_SIZE];
    generate_98_return(buf, std::atoi(session.c_str()), row, sat_layout::kLayouts[row].fiscal_head ? 6 : 5);
    answer = buf;
  } else if (given != book->given.end()) {
    answer = fill_session(given->second, session);
  } else if (row < 0) {
    answer = session + "|99999|Comando desconhecido||";
  } else {
    const Request r{fields, session, row, book->state};
    answer = error != book->errors.end() ? r.error(error->second) : command_answer(r);
  }
  if (frame_size > answer.size() + 3) answer += std::string(frame_size - answer.size() - 3, 'A');
  if (row != SAT_CMD_CONSULTAR_NUMERO_SESSAO) state_keep_session(&book->state, session, answer);
  return answer;
}
