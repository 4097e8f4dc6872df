// SPDX-License-Identifier: MIT
// The seventeen exported functions: each runs the start-up, formats its command into the shared
// buffer, has the session exchange it with the SAT and returns the buffer.
#include "api/exports.h"

#include <tolvex.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "api/commands.h"
#include "results/result_files.h"
#include "api/remote.h"
#include "api/session.h"
#include "api/state.h"
#include "kvl_utils/trace_log.h"

namespace {

// A null text argument is taken as an empty text.
const char* text(const char* p) { return p ? p : ""; }

// Steps 1 to 3 of every export: start-up, a cleared buffer, the command's name noted.
void begin_call(const char* name) {
  init_global_sat_struct();
  SAT_PktClear();
  std::snprintf(gl_tSat.CurSatCmdInProc, sizeof gl_tSat.CurSatCmdInProc, "%s", name);
}

// Formats the command into the buffer. Returns false, with the refusal text in the buffer, when
// the command with its checksum byte and terminator would not fit.
bool format_command(const char* name, const char* format, ...) KVL_PRINTF(2, 3);
bool format_command(const char* name, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(gl_sSatPkt, sizeof gl_sSatPkt, format, ap);
  va_end(ap);
  if (n > 0) SAT_PktNoteWritten(static_cast<size_t>(n) + 1);
  if (n >= 0 && n <= SAT_MAX_COMMAND_TEXT) return true;
  SAT_PktClear();
  std::snprintf(gl_sSatPkt, sizeof gl_sSatPkt, SAT_TXT_CMD_TOO_LONG, SAT_API_ERR_CMD_TOO_LONG, __LINE__, name);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER Command too long[%d] limit[%ld]\n",
               __LINE__, __FILE__, name, SAT_API_ERR_CMD_TOO_LONG, n, SAT_MAX_COMMAND_TEXT);
  return false;
}

// Steps 6 to 8: the exchange (when the command was formatted) with the SAT, or with the hub in
// the remote mode, which takes the export's arguments by name; the result file of a sale or a
// cancellation, and the error trace. Returns the buffer.
char* finish_call(const char* name, bool formatted, int row, int session, const char* result_prefix,
                  std::initializer_list<SatRemoteArg> args) {
  const int timeout = tRetCode98[row].iTimeoutSec;
  int rc = !formatted           ? SAT_API_ERR_CMD_TOO_LONG
           : SAT_RemoteModeOn() ? HubCommunicate(gl_sSatPkt, name, args, timeout)
                                : Communicate(gl_sSatPkt, timeout);
  if (result_prefix)
    write_operation_result(gl_sSatPkt, session, static_cast<int>(std::strlen(gl_sSatPkt)), result_prefix);
  if (row == SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL) {
    if (rc >= 0)
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]OK\n\tSAT->PC <<    SAT_Rsp[%05d:%s]\n",
                   __LINE__, __FILE__, name, rc, static_cast<int>(std::strlen(gl_sSatPkt)), gl_sSatPkt);
    else
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER\n\tSAT->PC <<    SAT_Rsp[%05d:%s]\n",
                   __LINE__, __FILE__, name, rc, static_cast<int>(std::strlen(gl_sSatPkt)), gl_sSatPkt);
  } else if (rc < 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER\n\t << SAT_Rsp[%05d:%s]\n", __LINE__,
                 __FILE__, name, rc, static_cast<int>(std::strlen(gl_sSatPkt)), gl_sSatPkt);
  }
  return gl_sSatPkt;
}

// Every export runs as a whole under this lock, from before the buffer is touched until after the
// result file is written: calls from several threads of the process take their turns, so each
// command and its answer stay whole. (The named lock of the session serialises processes.)
std::mutex g_callLock;

// Runs one export's body under the call lock so that no exception leaves the library: whatever
// escapes becomes an error text in the buffer.
template <typename Body>
char* guarded(const char* name, Body body) noexcept {
  std::unique_lock<std::mutex> hold(g_callLock, std::defer_lock);
  try {
    hold.lock();
    return body();
  } catch (...) {
    SAT_PktClear();  // an answer half handled must not show past the error text
    std::snprintf(gl_sSatPkt, sizeof gl_sSatPkt, SAT_TXT_INTERNAL, -1, __LINE__, name);
    return gl_sSatPkt;
  }
}

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

}  // namespace

extern "C" {

TOLVEX_API char* TOLVEX_CALL AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ,
                                       int cUF) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cAtivarSAT|%06d|%d|%s|%s|%d%c", STX, s, subComando, text(codigoDeAtivacao),
                             text(CNPJ), cUF, ETX);
    return finish_call(
        fn, ok, SAT_CMD_ATIVAR_SAT, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_number("subComando", subComando),
         remote_text("codigoDeAtivacao", codigoDeAtivacao), remote_text("CNPJ", CNPJ), remote_number("cUF", cUF)});
  });
}

TOLVEX_API char* TOLVEX_CALL ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao,
                                                           const char* certificado) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cComunicarCertificadoICPBRASIL|%06d|%s|%s%c", STX, s, text(codigoDeAtivacao),
                             text(certificado), ETX);
    return finish_call(fn, ok, SAT_CMD_COMUNICAR_CERTIFICADO, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("certificado", certificado)});
  });
}

TOLVEX_API char* TOLVEX_CALL EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok =
        format_command(fn, "%cEnviarDadosVenda|%06d|%s|%s%c", STX, s, text(codigoDeAtivacao), text(dadosVenda), ETX);
    return finish_call(fn, ok, SAT_CMD_ENVIAR_DADOS_VENDA, s, "venda-cprx-",
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("dadosVenda", dadosVenda)});
  });
}

TOLVEX_API char* TOLVEX_CALL CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                                 const char* dadosCancelamento) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cCancelarUltimaVenda|%06d|%s|%s|%s%c", STX, s, text(codigoDeAtivacao), text(chave),
                             text(dadosCancelamento), ETX);
    return finish_call(fn, ok, SAT_CMD_CANCELAR_ULTIMA_VENDA, s, "canc-cprx-",
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("chave", chave), remote_text("dadosCancelamento", dadosCancelamento)});
  });
}

TOLVEX_API char* TOLVEX_CALL ConsultarSAT(int numeroSessao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cConsultarSAT|%06d%c", STX, s, ETX);
    return finish_call(fn, ok, SAT_CMD_CONSULTAR_SAT, s, nullptr, {remote_number("numeroSessao", numeroSessao)});
  });
}

TOLVEX_API char* TOLVEX_CALL TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cTesteFimAFim|%06d|%s|%s%c", STX, s, text(codigoDeAtivacao), text(dadosVenda), ETX);
    return finish_call(fn, ok, SAT_CMD_TESTE_FIM_A_FIM, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("dadosVenda", dadosVenda)});
  });
}

TOLVEX_API char* TOLVEX_CALL ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cConsultarStatusOperacional|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    return finish_call(
        fn, ok, SAT_CMD_CONSULTAR_STATUS_OPERACIONAL, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao,
                                                   int cNumeroDeSessao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cConsultarNumeroSessao|%06d|%s|%06d%c", STX, s, text(codigoDeAtivacao),
                             sat_reduce_session(cNumeroDeSessao), ETX);
    return finish_call(fn, ok, SAT_CMD_CONSULTAR_NUMERO_SESSAO, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_number("cNumeroDeSessao", cNumeroDeSessao)});
  });
}

TOLVEX_API char* TOLVEX_CALL ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao,
                                                       const char* dadosConfiguracao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cConfigurarInterfaceDeRede|%06d|%s|%s%c", STX, s, text(codigoDeAtivacao),
                             text(dadosConfiguracao), ETX);
    return finish_call(fn, ok, SAT_CMD_CONFIGURAR_INTERFACE_DE_REDE, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("dadosConfiguracao", dadosConfiguracao)});
  });
}

TOLVEX_API char* TOLVEX_CALL AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                                                const char* assinaturaCNPJs) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cAssociarAssinatura|%06d|%s|%s|%s%c", STX, s, text(codigoDeAtivacao),
                             text(CNPJvalue), text(assinaturaCNPJs), ETX);
    return finish_call(fn, ok, SAT_CMD_ASSOCIAR_ASSINATURA, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_text("CNPJvalue", CNPJvalue), remote_text("assinaturaCNPJs", assinaturaCNPJs)});
  });
}

TOLVEX_API char* TOLVEX_CALL ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cExtrairLogs|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    return finish_call(
        fn, ok, SAT_CMD_EXTRAIR_LOGS, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL BloquearSAT(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cBloquearSAT|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    return finish_call(
        fn, ok, SAT_CMD_BLOQUEAR_SAT, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cDesbloquearSAT|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    return finish_call(
        fn, ok, SAT_CMD_DESBLOQUEAR_SAT, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                                    const char* novoCodigo, const char* confNovoCodigo) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cTrocarCodigoDeAtivacao|%06d|%s|%d|%s|%s%c", STX, s, text(codigoDeAtivacao), opcao,
                             text(novoCodigo), text(confNovoCodigo), ETX);
    return finish_call(fn, ok, SAT_CMD_TROCAR_CODIGO_DE_ATIVACAO, s, nullptr,
                       {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao),
                        remote_number("opcao", opcao), remote_text("novoCodigo", novoCodigo),
                        remote_text("confNovoCodigo", confNovoCodigo)});
  });
}

TOLVEX_API char* TOLVEX_CALL AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cAtualizarSoftwareSAT|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    return finish_call(
        fn, ok, SAT_CMD_ATUALIZAR_SOFTWARE_SAT, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    const int s = sat_reduce_session(numeroSessao);
    bool ok = format_command(fn, "%cConsultarUltimaSessaoFiscal|%06d|%s%c", STX, s, text(codigoDeAtivacao), ETX);
    if (ok)
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]WR\n\t >> SAT_Cmd[%05d:%s]\n", __LINE__,
                   __FILE__, fn, 0, static_cast<int>(std::strlen(gl_sSatPkt)), gl_sSatPkt);
    return finish_call(
        fn, ok, SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL, s, nullptr,
        {remote_number("numeroSessao", numeroSessao), remote_text("codigoDeAtivacao", codigoDeAtivacao)});
  });
}

TOLVEX_API char* TOLVEX_CALL VersaoDllTolvex(void) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    std::snprintf(gl_sSatPkt, sizeof gl_sSatPkt, "%s", TOLVEX_VERSION_TEXT);
    return gl_sSatPkt;
  });
}

}  // extern "C"
