// The shared command and answer buffer, and the command catalogue.
#pragma once

#include <cstdint>

// Size of the command and answer buffer, and of the other process-wide work areas.
constexpr int GL_DEF_MAX_SAT_PKT_SIZE = 0xA00000;  // 10,485,760 bytes

// One row of the command catalogue.
struct RetCode98 {
  int32_t iCmdIndex;            // the row's position, 0..15
  const char* pcRetCodePrefix;  // first three digits of the command's return codes ("040".."190")
  int32_t iTimeoutSec;          // seconds the reception waits for the answer
};

constexpr int SAT_CMD_COUNT = 16;

// Catalogue rows, in the fixed order.
enum SatCmdIndex : int {
  SAT_CMD_ATIVAR_SAT = 0,
  SAT_CMD_COMUNICAR_CERTIFICADO = 1,
  SAT_CMD_ENVIAR_DADOS_VENDA = 2,
  SAT_CMD_CANCELAR_ULTIMA_VENDA = 3,
  SAT_CMD_CONSULTAR_SAT = 4,
  SAT_CMD_TESTE_FIM_A_FIM = 5,
  SAT_CMD_CONSULTAR_STATUS_OPERACIONAL = 6,
  SAT_CMD_CONSULTAR_NUMERO_SESSAO = 7,
  SAT_CMD_CONFIGURAR_INTERFACE_DE_REDE = 8,
  SAT_CMD_ASSOCIAR_ASSINATURA = 9,
  SAT_CMD_ATUALIZAR_SOFTWARE_SAT = 10,
  SAT_CMD_EXTRAIR_LOGS = 11,
  SAT_CMD_BLOQUEAR_SAT = 12,
  SAT_CMD_DESBLOQUEAR_SAT = 13,
  SAT_CMD_TROCAR_CODIGO_DE_ATIVACAO = 14,
  SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL = 15,
};

extern char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];
extern RetCode98 tRetCode98[SAT_CMD_COUNT];
// The exported function name of each catalogue row ("AtivarSAT", ...).
extern const char* const tSatCmdName[SAT_CMD_COUNT];
