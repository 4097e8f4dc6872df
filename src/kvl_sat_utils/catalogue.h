// SPDX-License-Identifier: MIT
// src/kvl_sat_utils: the SAT-specific helpers: the command catalogue, the frame checksum, builder
// and field walks, the answer parser and return codes, the IBGE state table.
//
// The command catalogue of the SAT function set: one row per command, in the fixed order. Every
// list the library derives (the catalogue rows, the exported names, the [SAT_TIMEOUT] block of the
// default SAT.ini) is produced from the one table below.
#pragma once

#include <cstdint>

// X(row, enum name, exported name, return-code prefix, built-in time-out in seconds)
#define SAT_COMMAND_TABLE(X)                                                          \
  X(0, SAT_CMD_ATIVAR_SAT, "AtivarSAT", "040", 1800)                                  \
  X(1, SAT_CMD_COMUNICAR_CERTIFICADO, "ComunicarCertificadoICPBRASIL", "050", 300)    \
  X(2, SAT_CMD_ENVIAR_DADOS_VENDA, "EnviarDadosVenda", "060", 30)                     \
  X(3, SAT_CMD_CANCELAR_ULTIMA_VENDA, "CancelarUltimaVenda", "070", 30)               \
  X(4, SAT_CMD_CONSULTAR_SAT, "ConsultarSAT", "080", 10)                              \
  X(5, SAT_CMD_TESTE_FIM_A_FIM, "TesteFimAFim", "090", 20)                            \
  X(6, SAT_CMD_CONSULTAR_STATUS_OPERACIONAL, "ConsultarStatusOperacional", "100", 10) \
  X(7, SAT_CMD_CONSULTAR_NUMERO_SESSAO, "ConsultarNumeroSessao", "110", 20)           \
  X(8, SAT_CMD_CONFIGURAR_INTERFACE_DE_REDE, "ConfigurarInterfaceDeRede", "120", 20)  \
  X(9, SAT_CMD_ASSOCIAR_ASSINATURA, "AssociarAssinatura", "130", 1800)                \
  X(10, SAT_CMD_ATUALIZAR_SOFTWARE_SAT, "AtualizarSoftwareSAT", "140", 1800)          \
  X(11, SAT_CMD_EXTRAIR_LOGS, "ExtrairLogs", "150", 30)                               \
  X(12, SAT_CMD_BLOQUEAR_SAT, "BloquearSAT", "160", 300)                              \
  X(13, SAT_CMD_DESBLOQUEAR_SAT, "DesbloquearSAT", "170", 20)                         \
  X(14, SAT_CMD_TROCAR_CODIGO_DE_ATIVACAO, "TrocarCodigoDeAtivacao", "180", 30)       \
  X(15, SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL, "ConsultarUltimaSessaoFiscal", "190", 20)

// Catalogue rows, in the fixed order.
enum SatCmdIndex : int {
#define SAT_CMD_ENUM(row, id, name, prefix, timeout) id = row,
  SAT_COMMAND_TABLE(SAT_CMD_ENUM)
#undef SAT_CMD_ENUM
};

constexpr int SAT_CMD_COUNT = 0
#define SAT_CMD_ONE(row, id, name, prefix, timeout) +1
    SAT_COMMAND_TABLE(SAT_CMD_ONE)
#undef SAT_CMD_ONE
    ;

// One row of the command catalogue.
struct RetCode98 {
  int32_t iCmdIndex;            // the row's position, 0..15
  const char* pcRetCodePrefix;  // first three digits of the command's return codes ("040".."190")
  int32_t iTimeoutSec;          // seconds the reception waits for the answer
};

// The catalogue: the time-outs start at the built-in values and follow SAT.ini.
extern RetCode98 tRetCode98[SAT_CMD_COUNT];
// The exported function name of each catalogue row ("AtivarSAT", ...).
extern const char* const tSatCmdName[SAT_CMD_COUNT];
// The built-in time-out of each row, in seconds (the catalogue's start values).
extern const int32_t tSatCmdDefaultTimeout[SAT_CMD_COUNT];
// The row of an exported command name, or -1.
int SAT_CmdIndexOf(const char* name);
