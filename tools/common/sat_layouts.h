// SPDX-License-Identifier: MIT
// The answer layouts of the SAT function set: the fields each command's answer carries, in order.
// One table, shared by tolvex-emulator (which builds answers in these layouts) and tolvex-cli
// (which labels the fields of an answer with them).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "api/tool_interface.h"

namespace sat_layout {

// The head of every answer, and the head of the answers of a sale and a cancellation, which carry
// an alert code (CCCC) after the return code.
inline constexpr const char* kHead[] = {"numeroSessao", "EEEEE", "mensagem", "cod", "mensagemSEFAZ"};
inline constexpr const char* kFiscalHead[] = {"numeroSessao", "EEEEE", "CCCC", "mensagem", "cod", "mensagemSEFAZ"};

inline constexpr const char* kAtivar[] = {"numeroSessao", "EEEEE", "mensagem", "cod", "mensagemSEFAZ", "CSR"};
inline constexpr const char* kFiscal[] = {
    "numeroSessao",     "EEEEE",     "CCCC",          "mensagem",      "cod",          "mensagemSEFAZ",
    "arquivoCFeBase64", "timeStamp", "chaveConsulta", "valorTotalCFe", "CPFCNPJValue", "assinaturaQRCODE"};
inline constexpr const char* kTeste[] = {"numeroSessao", "EEEEE",         "mensagem",
                                         "cod",          "mensagemSEFAZ", "arquivoCFeBase64",
                                         "timeStamp",    "numDocFiscal",  "chaveConsulta"};
inline constexpr const char* kStatus[] = {
    "numeroSessao",  "EEEEE",       "mensagem", "cod",       "mensagemSEFAZ", "NSERIE",          "TIPO_LAN",
    "LAN_IP",        "LAN_MAC",     "LAN_MASK", "LAN_GW",    "LAN_DNS_1",     "LAN_DNS_2",       "STATUS_LAN",
    "NIVEL_BATERIA", "MT_TOTAL",    "MT_USADA", "DH_ATUAL",  "VER_SB",        "VER_LAYOUT",      "ULTIMO_CF-E-SAT",
    "LISTA_INICIAL", "LISTA_FINAL", "DH_CFE",   "DH_ULTIMA", "CERT_EMISSAO",  "CERT_VENCIMENTO", "ESTADO_OPERACAO"};
inline constexpr const char* kLogs[] = {"numeroSessao", "EEEEE", "mensagem", "cod", "mensagemSEFAZ", "arquivoLog"};

struct Layout {
  const char* command;         // the export
  const char* const* success;  // the fields of its success answer
  size_t success_count;
  bool fiscal_head;  // its other answers carry CCCC (6 fields), else 5 fields
};

// One for each command of the catalogue, in its order: the layout its row names (Head: kHead, ...).
// The sale and the cancellation (the Fiscal layout) carry an alert code in their other answers too.
#define SAT_LAYOUT(id, name, prefix, timeout, answer, args) \
  {#name, k##answer, sizeof(k##answer) / sizeof(k##answer[0]), std::string_view(#answer) == "Fiscal"},
inline constexpr Layout kLayouts[] = {SAT_COMMAND_TABLE(SAT_LAYOUT)};
#undef SAT_LAYOUT
inline constexpr int kLayoutCount = static_cast<int>(sizeof(kLayouts) / sizeof(kLayouts[0]));

// The layout of a command by its export name, or null.
inline const Layout* find(const char* command) {
  for (const Layout& l : kLayouts)
    if (std::strcmp(l.command, command) == 0) return &l;
  return nullptr;
}

// The fields of an answer with return code `code` (five digits: the command's three-digit prefix,
// then two): the success layout for a code ending in "000" and the short head otherwise. The
// row is the command's place in the catalogue (`code / 1000 - 4`).
inline const Layout* of_code(int code) {
  const int row = code / 1000 - 4;
  return row >= 0 && row < kLayoutCount ? &kLayouts[row] : nullptr;
}
inline const char* const* fields_of(const Layout& l, int code, size_t* count) {
  if (code % 1000 == 0) {
    *count = l.success_count;
    return l.success;
  }
  *count = l.fiscal_head ? 6 : 5;
  return l.fiscal_head ? kFiscalHead : kHead;
}

}  // namespace sat_layout
