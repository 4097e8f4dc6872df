// SPDX-License-Identifier: MIT
// src/kvl_sat_utils: the SAT-specific helpers: the command catalogue, the frame checksum, builder
// and field walks, the answer parser and return codes, the IBGE state table.
//
// The command catalogue of the SAT function set: one row per command, in the fixed order. Every
// list the library and its tools derive is produced from the one table below: the catalogue rows,
// the exported functions' bodies and the .def/.map export lists, the [SAT_TIMEOUT] block of the
// default SAT.ini, the hub's and tolvex-cli's argument tables and the emulator's dispatch.
// include/tolvex.h is written by hand; the build checks it against this table.
#pragma once

#include <cstdint>

// X(enum name, exported name, return-code prefix, built-in time-out in seconds, layout of the
//   success answer (tools/common/sat_layouts.h: Head, Ativar, Fiscal, Teste, Status, Logs),
//   arguments)
//
// The arguments, in the export's order, each (kind, name). A kind gives the argument's C type and
// how the command text carries it (SAT_ARG_* below). Every command's first argument is the
// session number, numeroSessao.
#define SAT_COMMAND_TABLE(X)                                                                                       \
  X(SAT_CMD_ATIVAR_SAT, AtivarSAT, "040", 1800, Ativar,                                                            \
    ((SESSION, numeroSessao), (INT, subComando), (TEXT, codigoDeAtivacao), (TEXT, CNPJ), (INT, cUF)))              \
  X(SAT_CMD_COMUNICAR_CERTIFICADO, ComunicarCertificadoICPBRASIL, "050", 300, Head,                                \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, certificado)))                                      \
  X(SAT_CMD_ENVIAR_DADOS_VENDA, EnviarDadosVenda, "060", 30, Fiscal,                                               \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, dadosVenda)))                                       \
  X(SAT_CMD_CANCELAR_ULTIMA_VENDA, CancelarUltimaVenda, "070", 30, Fiscal,                                         \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, chave), (TEXT, dadosCancelamento)))                 \
  X(SAT_CMD_CONSULTAR_SAT, ConsultarSAT, "080", 10, Head, ((SESSION, numeroSessao)))                               \
  X(SAT_CMD_TESTE_FIM_A_FIM, TesteFimAFim, "090", 20, Teste,                                                       \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, dadosVenda)))                                       \
  X(SAT_CMD_CONSULTAR_STATUS_OPERACIONAL, ConsultarStatusOperacional, "100", 10, Status,                           \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao)))                                                           \
  X(SAT_CMD_CONSULTAR_NUMERO_SESSAO, ConsultarNumeroSessao, "110", 20, Head,                                       \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (SESSION, cNumeroDeSessao)))                               \
  X(SAT_CMD_CONFIGURAR_INTERFACE_DE_REDE, ConfigurarInterfaceDeRede, "120", 20, Head,                              \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, dadosConfiguracao)))                                \
  X(SAT_CMD_ASSOCIAR_ASSINATURA, AssociarAssinatura, "130", 1800, Head,                                            \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (TEXT, CNPJvalue), (TEXT, assinaturaCNPJs)))               \
  X(SAT_CMD_ATUALIZAR_SOFTWARE_SAT, AtualizarSoftwareSAT, "140", 1800, Head,                                       \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao)))                                                           \
  X(SAT_CMD_EXTRAIR_LOGS, ExtrairLogs, "150", 30, Logs, ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao)))       \
  X(SAT_CMD_BLOQUEAR_SAT, BloquearSAT, "160", 300, Head, ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao)))      \
  X(SAT_CMD_DESBLOQUEAR_SAT, DesbloquearSAT, "170", 20, Head, ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao))) \
  X(SAT_CMD_TROCAR_CODIGO_DE_ATIVACAO, TrocarCodigoDeAtivacao, "180", 30, Head,                                    \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao), (INT, opcao), (TEXT, novoCodigo), (TEXT, confNovoCodigo))) \
  X(SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL, ConsultarUltimaSessaoFiscal, "190", 20, Head,                          \
    ((SESSION, numeroSessao), (TEXT, codigoDeAtivacao)))

// The kinds of argument. SAT_CTYPE_k: the C type of the export's parameter; SAT_FORMAT_k: how the
// command text carries it; SAT_KIND_k: its letter in the tools' argument tables ('i' a 32-bit
// integer, 's' a text).
#define SAT_CTYPE_SESSION int  // reduced to its last six digits (sat_reduce_session)
#define SAT_FORMAT_SESSION "%06d"
#define SAT_KIND_SESSION "i"
#define SAT_CTYPE_INT int
#define SAT_FORMAT_INT "%d"
#define SAT_KIND_INT "i"
#define SAT_CTYPE_TEXT const char*  // a null text is taken as an empty text
#define SAT_FORMAT_TEXT "%s"
#define SAT_KIND_TEXT "s"

// SAT_ARGS_EACH(M, args) expands M(index, kind, name) for each argument of a row, one after the
// other; SAT_ARGS_LIST(M, args) does the same with commas between them.
#define SAT_PP_CAT(a, b) SAT_PP_CAT_(a, b)
#define SAT_PP_CAT_(a, b) a##b
#define SAT_PP_UNWRAP(...) __VA_ARGS__
#define SAT_PP_CALL(M, ...) M(__VA_ARGS__)
#define SAT_PP_COUNT(...) SAT_PP_COUNT_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
#define SAT_PP_COUNT_(a1, a2, a3, a4, a5, a6, n, ...) n
#define SAT_PP_APPLY(M, ...) M(__VA_ARGS__)
#define SAT_PP_AT(M, i, a) SAT_PP_APPLY(M, i, SAT_PP_UNWRAP a)
#define SAT_ARGS_COUNT(args) SAT_PP_COUNT args
#define SAT_ARGS_EACH(M, args) SAT_PP_CALL(SAT_PP_CAT(SAT_PP_EACH_, SAT_PP_COUNT args), M, SAT_PP_UNWRAP args)
#define SAT_ARGS_LIST(M, args) SAT_PP_CALL(SAT_PP_CAT(SAT_PP_LIST_, SAT_PP_COUNT args), M, SAT_PP_UNWRAP args)
#define SAT_PP_EACH_1(M, a) SAT_PP_AT(M, 0, a)
#define SAT_PP_EACH_2(M, a, b) SAT_PP_EACH_1(M, a) SAT_PP_AT(M, 1, b)
#define SAT_PP_EACH_3(M, a, b, c) SAT_PP_EACH_2(M, a, b) SAT_PP_AT(M, 2, c)
#define SAT_PP_EACH_4(M, a, b, c, d) SAT_PP_EACH_3(M, a, b, c) SAT_PP_AT(M, 3, d)
#define SAT_PP_EACH_5(M, a, b, c, d, e) SAT_PP_EACH_4(M, a, b, c, d) SAT_PP_AT(M, 4, e)
#define SAT_PP_EACH_6(M, a, b, c, d, e, f) SAT_PP_EACH_5(M, a, b, c, d, e) SAT_PP_AT(M, 5, f)
#define SAT_PP_LIST_1(M, a) SAT_PP_AT(M, 0, a)
#define SAT_PP_LIST_2(M, a, b) SAT_PP_LIST_1(M, a), SAT_PP_AT(M, 1, b)
#define SAT_PP_LIST_3(M, a, b, c) SAT_PP_LIST_2(M, a, b), SAT_PP_AT(M, 2, c)
#define SAT_PP_LIST_4(M, a, b, c, d) SAT_PP_LIST_3(M, a, b, c), SAT_PP_AT(M, 3, d)
#define SAT_PP_LIST_5(M, a, b, c, d, e) SAT_PP_LIST_4(M, a, b, c, d), SAT_PP_AT(M, 4, e)
#define SAT_PP_LIST_6(M, a, b, c, d, e, f) SAT_PP_LIST_5(M, a, b, c, d, e), SAT_PP_AT(M, 5, f)

// The C parameter list of a row's export ("int numeroSessao, const char* codigoDeAtivacao").
#define SAT_ARG_PARAM(i, kind, name) SAT_CTYPE_##kind name
#define SAT_ARGS_PARAMS(args) SAT_ARGS_LIST(SAT_ARG_PARAM, args)
// The C parameter types of a row's export ("int, const char*").
#define SAT_ARG_TYPE(i, kind, name) SAT_CTYPE_##kind
#define SAT_ARGS_TYPES(args) SAT_ARGS_LIST(SAT_ARG_TYPE, args)
// The letters of a row's argument kinds ("is").
#define SAT_ARG_KIND(i, kind, name) SAT_KIND_##kind
#define SAT_ARGS_KINDS(args) "" SAT_ARGS_EACH(SAT_ARG_KIND, args)
// The names of a row's arguments ("numeroSessao", "codigoDeAtivacao").
#define SAT_ARG_NAME(i, kind, name) #name
#define SAT_ARGS_NAMES(args) SAT_ARGS_LIST(SAT_ARG_NAME, args)
// The format of the command text after the command's name ("|%06d|%s").
#define SAT_ARG_FORMAT(i, kind, name) "|" SAT_FORMAT_##kind
#define SAT_ARGS_FORMAT(args) SAT_ARGS_EACH(SAT_ARG_FORMAT, args)

// Catalogue rows, in the fixed order.
enum SatCmdIndex : int {
#define SAT_CMD_ENUM(id, name, prefix, timeout, answer, args) id,
  SAT_COMMAND_TABLE(SAT_CMD_ENUM)
#undef SAT_CMD_ENUM
};

constexpr int SAT_CMD_COUNT = 0
#define SAT_CMD_ONE(id, name, prefix, timeout, answer, args) +1
    SAT_COMMAND_TABLE(SAT_CMD_ONE)
#undef SAT_CMD_ONE
    ;

// One row of the command catalogue.
struct RetCode98 {
  int32_t iCmdIndex;            // the row's position, 0 for the first
  const char* pcRetCodePrefix;  // first three digits of the command's return codes ("040", ...)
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
