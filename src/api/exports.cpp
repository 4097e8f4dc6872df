// SPDX-License-Identifier: MIT
// The exported functions: one for each row of the command catalogue (kvl_sat_utils/catalogue.h),
// made from its row, and VersaoDllTolvex. Each runs the start-up, formats its command into the
// shared buffer, has the session exchange it with the SAT and returns the buffer.
#include "api/exports.h"

#include <tolvex.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "state/buffer.h"
#include "results/result_files.h"
#include "api/remote.h"
#include "api/session.h"
#include "api/startup.h"
#include "state/state.h"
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

// The result file a command's answer is kept in ("venda-cprx-..."), or null: a sale and a
// cancellation only.
const char* result_prefix(int row) {
  return row == SAT_CMD_ENVIAR_DADOS_VENDA      ? "venda-cprx-"
         : row == SAT_CMD_CANCELAR_ULTIMA_VENDA ? "canc-cprx-"
                                                : nullptr;
}

// The command text of a sale query is traced as it is sent.
void trace_sent(int row, const char* name) {
  if (row != SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL) return;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s] rc[%06d]WR\n\t >> SAT_Cmd[%05d:%s]\n", __LINE__,
               __FILE__, name, 0, static_cast<int>(std::strlen(gl_sSatPkt)), gl_sSatPkt);
}

}  // namespace

extern "C" {

// How each kind of argument goes into the command text and to the hub.
#define SAT_FRAME_SESSION(x) sat_reduce_session(x)
#define SAT_FRAME_INT(x) x
#define SAT_FRAME_TEXT(x) text(x)
#define SAT_REMOTE_SESSION remote_number
#define SAT_REMOTE_INT remote_number
#define SAT_REMOTE_TEXT remote_text
#define SAT_ARG_FRAME(i, kind, name) , SAT_FRAME_##kind(name)
#define SAT_ARG_REMOTE(i, kind, name) SAT_REMOTE_##kind(#name, name)

// One export of the catalogue: its command text is "<STX>Name|arguments...<ETX>".
#define SAT_EXPORT(id, Name, prefix, timeout, answer, args)                                                       \
  TOLVEX_API char* TOLVEX_CALL Name(SAT_ARGS_PARAMS(args)) {                                                      \
    const char* const fn = #Name;                                                                                 \
    return guarded(fn, [&] {                                                                                      \
      begin_call(fn);                                                                                             \
      const int s = sat_reduce_session(numeroSessao);                                                             \
      const bool ok =                                                                                             \
          format_command(fn, "%c" #Name SAT_ARGS_FORMAT(args) "%c", STX SAT_ARGS_EACH(SAT_ARG_FRAME, args), ETX); \
      if (ok) trace_sent(id, fn);                                                                                 \
      return finish_call(fn, ok, id, s, result_prefix(id), {SAT_ARGS_LIST(SAT_ARG_REMOTE, args)});                \
    });                                                                                                           \
  }
SAT_COMMAND_TABLE(SAT_EXPORT)
#undef SAT_EXPORT

TOLVEX_API char* TOLVEX_CALL VersaoDllTolvex(void) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    begin_call(fn);
    std::snprintf(gl_sSatPkt, sizeof gl_sSatPkt, "%s", TOLVEX_VERSION_TEXT);
    return gl_sSatPkt;
  });
}

}  // extern "C"
