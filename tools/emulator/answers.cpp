// Default answers of the emulated SAT: the session number received, the command's success code
// (its catalogue prefix and "00"), its message and the fields its answer carries.
#include "answers.h"

#include <cstdio>
#include <algorithm>
#include <ctime>
#include <fstream>

#include "api/commands.h"

namespace {
struct Success {
  const char* name;
  const char* message;
};
const Success kSuccess[] = {
    {"AtivarSAT", "Ativado corretamente"},
    {"ComunicarCertificadoICPBRASIL", "Certificado transmitido com sucesso"},
    {"EnviarDadosVenda", "Emitido com sucesso + conteudo notas."},
    {"CancelarUltimaVenda", "Cupom cancelado com sucesso + conteudo CF-eSAT cancelado."},
    {"ConsultarSAT", "SAT em operacao"},
    {"TesteFimAFim", "Emitido com sucesso"},
    {"ConsultarStatusOperacional", "Resposta com Sucesso."},
    {"ConsultarNumeroSessao", "Sessao encontrada"},
    {"ConfigurarInterfaceDeRede", "Rede Configurada com Sucesso"},
    {"AssociarAssinatura", "Assinatura do AC Registrada"},
    {"AtualizarSoftwareSAT", "Software Atualizado com Sucesso"},
    {"ExtrairLogs", "Transferencia completa"},
    {"BloquearSAT", "Equipamento SAT bloqueado com sucesso."},
    {"DesbloquearSAT", "Equipamento SAT desbloqueado com sucesso."},
    {"TrocarCodigoDeAtivacao", "Codigo de ativacao alterado com sucesso."},
    {"ConsultarUltimaSessaoFiscal", "Sessao fiscal encontrada"},
};

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

std::string now_stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm;
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

// An access key: "CFe" and 44 digits, the session number among them.
std::string access_key(const std::string& session) {
  return "CFe352103111111110001915990000000001" + std::string(6 - std::min<size_t>(6, session.size()), '0') +
         session.substr(0, 6) + "12345";
}

std::string cfe_xml(const std::string& session, const char* kind) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe" + std::string(kind) + "><infCFe Id=\"" + access_key(session) +
         "\" versao=\"0.07\"><ide><nCFe>" + session + "</nCFe></ide><total><vCFe>10.00</vCFe>" +
         "</total></infCFe></CFe" + kind + ">";
}

std::string fill_session(std::string text, const std::string& session) {
  for (size_t at = text.find("{session}"); at != std::string::npos; at = text.find("{session}", at))
    text.replace(at, 9, session);
  return text;
}
}  // namespace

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

bool answers_load_file(const std::string& path, AnswerBook* book) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) book->given[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

std::string answer_for(const std::vector<std::string>& fields, size_t frame_size, AnswerBook* book) {
  const std::string name = field(fields, 0);
  const std::string session = field(fields, 1);
  int index = -1;
  for (int i = 0; i < SAT_CMD_COUNT; ++i)
    if (name == tSatCmdName[i]) index = i;

  std::string answer;
  auto given = book->given.find(name);
  if (given != book->given.end()) {
    answer = fill_session(given->second, session);
  } else if (index < 0) {
    answer = session + "|99999|Comando desconhecido||";
  } else {
    const std::string code = std::string(tRetCode98[index].pcRetCodePrefix) + "00";
    const std::string head = session + "|" + code + "|" + kSuccess[index].message + "||";
    const std::string stamp = now_stamp();
    switch (index) {
      case SAT_CMD_ATIVAR_SAT:
        answer = head + "|" + base64("-----BEGIN CERTIFICATE REQUEST-----EMULADOR-----END CERTIFICATE REQUEST-----");
        break;
      case SAT_CMD_ENVIAR_DADOS_VENDA:
      case SAT_CMD_CANCELAR_ULTIMA_VENDA: {
        const bool sale = index == SAT_CMD_ENVIAR_DADOS_VENDA;
        answer = session + "|" + code + "|0000|" + kSuccess[index].message + "|||" +
                 base64(cfe_xml(session, sale ? "" : "Canc")) + "|" + stamp + "|" + access_key(session) + "|10.00||" +
                 base64("assinatura QR-Code " + session);
        book->last_fiscal = answer;
        break;
      }
      case SAT_CMD_TESTE_FIM_A_FIM:
        answer = head + "|" + base64(cfe_xml(session, "")) + "|" + stamp + "|" + session + "|" + access_key(session);
        break;
      case SAT_CMD_CONSULTAR_STATUS_OPERACIONAL:
        answer = head + "|900000001|DHCP|192.168.0.10|00:11:22:33:44:55|255.255.255.0|192.168.0.1|8.8.8.8|8.8.4.4|" +
                 "CONECTADO|ALTO|4 GB|1 GB|" + stamp + "|01.00.00|0.07|" + access_key(session) + "|" +
                 access_key("000001") + "|" + access_key(session) + "|" + stamp + "|" + stamp + "|20200101|20301231|0";
        break;
      case SAT_CMD_EXTRAIR_LOGS:
        answer = head + "|" + base64(stamp + " SAT emulado: sem eventos\n");
        break;
      case SAT_CMD_CONSULTAR_NUMERO_SESSAO: {
        auto asked = book->by_session.find(field(fields, 3));
        answer = asked != book->by_session.end() ? asked->second : session + "|11003|Sessao nao existe||";
        break;
      }
      case SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL:
        answer = !book->last_fiscal.empty() ? book->last_fiscal : session + "|19003|Nenhuma sessao fiscal||";
        break;
      default:
        answer = head;
        break;
    }
  }
  if (frame_size > answer.size() + 3) answer += std::string(frame_size - answer.size() - 3, 'A');
  book->by_session[session] = answer;
  return answer;
}
