#include "api/commands.h"

char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

RetCode98 tRetCode98[SAT_CMD_COUNT] = {
    {0, "040", 1800}, {1, "050", 300}, {2, "060", 30},  {3, "070", 30},   {4, "080", 10},    {5, "090", 20},
    {6, "100", 10},   {7, "110", 20},  {8, "120", 20},  {9, "130", 1800}, {10, "140", 1800}, {11, "150", 30},
    {12, "160", 300}, {13, "170", 20}, {14, "180", 30}, {15, "190", 20},
};

const char* const tSatCmdName[SAT_CMD_COUNT] = {
    "AtivarSAT",
    "ComunicarCertificadoICPBRASIL",
    "EnviarDadosVenda",
    "CancelarUltimaVenda",
    "ConsultarSAT",
    "TesteFimAFim",
    "ConsultarStatusOperacional",
    "ConsultarNumeroSessao",
    "ConfigurarInterfaceDeRede",
    "AssociarAssinatura",
    "AtualizarSoftwareSAT",
    "ExtrairLogs",
    "BloquearSAT",
    "DesbloquearSAT",
    "TrocarCodigoDeAtivacao",
    "ConsultarUltimaSessaoFiscal",
};
