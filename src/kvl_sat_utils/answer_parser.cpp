// SPDX-License-Identifier: MIT
#include "kvl_sat_utils/answer_parser.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvl_sat_utils/catalogue.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

void SAT_APP_FieldWalkBegin(SatFieldWalk* walk, const char* pText, size_t len) {
  *walk = SatFieldWalk{pText, pText ? len : 0, 0, 1, pText == nullptr};
}

bool SAT_APP_FieldWalkNext(SatFieldWalk* walk, SatField* field) {
  if (walk->bDone) return false;
  const char* start = walk->pText + walk->pos;
  const size_t rest = walk->len - walk->pos;
  const void* sep = rest ? std::memchr(start, '|', rest) : nullptr;
  const size_t piece = sep ? static_cast<size_t>(static_cast<const char*>(sep) - start) : rest;
  if (!sep) {
    walk->bDone = true;
    if (piece == 0) return false;  // nothing after the final separator
  }
  *field = SatField{walk->iNext++, walk->pos, piece};
  walk->pos += piece + (sep ? 1 : 0);
  return true;
}

bool SAT_APP_HasField(const char* pText, size_t len) {
  for (size_t i = 0; pText && i < len; ++i)
    if (pText[i] != '|') return true;
  return false;
}

const char* SAT_APP_RspFieldLabel(int iNumber) {
  static const char* const kLabels[] = {"numeroSessao", "EEEEE", "mensagem", "cod", "mensagemSEFAZ", "CSR"};
  return iNumber >= 1 && iNumber <= 6 ? kLabels[iNumber - 1] : "---";
}

namespace {

int clamp_int(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The decimal value at the start of a field, as atoi reads it (blanks, a sign, digits), held to
// the range of int.
int field_value(const char* p, size_t len) {
  size_t i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  long long v = 0;
  for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

bool is_cmd(const char* name, int row) { return name && std::strcmp(name, tSatCmdName[row]) == 0; }

unsigned byte_at(const char* text, size_t offset) { return static_cast<unsigned char>(text[offset]); }

// The next non-empty field of a walk into *f, tracing the empty fields passed on the way (their
// line tells leading ones from later ones). `answer` chooses the answer's or the command's lines;
// `func` names the reporting parser.
bool next_traced_field(SatFieldWalk* walk, SatField* f, bool* seen_field, bool answer, const char* func) {
  while (SAT_APP_FieldWalkNext(walk, f)) {
    if (f->len != 0) {
      *seen_field = true;
      return true;
    }
    const int n = f->iNumber;
    const int at = clamp_int(f->offset);
    const unsigned byte = byte_at(walk->pText, f->offset);
    if (answer && !*seen_field)
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                   "[%04d] [%s] [%s]--- << R%02d  ------------[0000:NULL] pAllocedArgs[%d]=[%02Xh]\n", TRACE_IN(func),
                   n, at, byte);
    else if (answer)
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d              [NULL]\n", TRACE_IN(func),
                   n);
    else if (!*seen_field)
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                   "[%04d] [%s] [%s]--- >> P%02d  ------------[0000:NULL] pAllocedArgs[%d]=[%02Xh]\n", TRACE_IN(func),
                   n, at, byte);
    else
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                   "[%04d] [%s] [%s]--- >> P%02d  ------------[0000:NULL] pSatArg[%d]=[%02Xh]\n", TRACE_IN(func), n, at,
                   byte);
  }
  return false;
}

// A text of separators only (or empty): the warning line; true when so.
bool traced_no_field(const char* text, size_t len, const char* func) {
  if (SAT_APP_HasField(text, len)) return false;
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]--- argc[%02d] SatArgs=[%08d:%s]WARNING INVALID SAT ARGS HAS NO PIPE SEPARATOR!!!\n",
               TRACE_IN(func), 0, clamp_int(len), text);
  return true;
}

}  // namespace

int SAT_APP_RspParcer(const char* pCmdName, int iCmdSession, int* piLastSaleSession, int* piRspSession, int* piRetCode,
                      const char* pSatResult) {
  if (!pSatResult) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- rc[%05d]WR:pSatResult=NULL\n", TRACE_AT, 0);
    return 0;
  }
  const size_t len = std::strlen(pSatResult);
  if (len == 0) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- rc[%05d]WR:pSatResult Len=0\n", TRACE_AT, 0);
    return 0;
  }
  if (std::strncmp(pSatResult, "TOLVEX ", 7) == 0) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]--- << R%02d << R01  VerDllTolvex[%08d:%s] rc[%05d]OK\n", TRACE_AT, 1, clamp_int(len),
                 pSatResult, 0);
    return 0;
  }
  if (!std::memchr(pSatResult, '|', len)) {  // NOLINT(bugprone-not-null-terminated-result): a search, not a copy
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]--- rc[%06d]APP:ER\n\t << E%02d << API_ERR_MSG[%08d:%s]\n", TRACE_AT,
                 SAT_APP_ERR_NO_PIPE, 1, clamp_int(len), pSatResult);
    return SAT_APP_ERR_NO_PIPE;
  }
  if (traced_no_field(pSatResult, len, __func__)) return 0;

  int result = 0;
  bool seen_field = false;
  SatFieldWalk walk;
  SatField f;
  SAT_APP_FieldWalkBegin(&walk, pSatResult, len);
  while (next_traced_field(&walk, &f, &seen_field, true, __func__)) {
    const char* p = pSatResult + f.offset;
    const int n = f.iNumber;
    const int flen = clamp_int(f.len);
    switch (n) {
      case 1: {
        const int rsp_session = field_value(p, f.len);
        if (piRspSession) *piRspSession = rsp_session;
        if (rsp_session == iCmdSession) {
          TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                       "[%04d] [%s] [%s]--- << R%02d  numeroSessao[%08d:%.*s] Cmd:Rsp[%06d:%06d]OK:Match\n", TRACE_AT,
                       n, flen, flen, p, iCmdSession, rsp_session);
        } else if (is_cmd(pCmdName, SAT_CMD_CONSULTAR_ULTIMA_SESSAO_FISCAL)) {
          TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_WRN,
                       "[%04d] [%s] [%s]--- << R%02d  numeroSessao[%08d:%.*s] "
                       "Cmd:Rsp[%06d:%06d]WR:UltimaVenda/Cancelamento!!!\n",
                       TRACE_AT, n, flen, flen, p, iCmdSession, rsp_session);
        } else {
          TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                       "[%04d] [%s] [%s]--- << R%02d  numeroSessao[%08d:%.*s] Cmd:Rsp[%06d:%06d]WR:MissMatch!!!\n",
                       TRACE_AT, n, flen, flen, p, iCmdSession, rsp_session);
          return 0;
        }
        if (piLastSaleSession &&
            (is_cmd(pCmdName, SAT_CMD_ENVIAR_DADOS_VENDA) || is_cmd(pCmdName, SAT_CMD_CANCELAR_ULTIMA_VENDA) ||
             is_cmd(pCmdName, SAT_CMD_TESTE_FIM_A_FIM)))
          *piLastSaleSession = iCmdSession;
        break;
      }
      case 2:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d         EEEEE[%08d:%.*s]\n",
                     TRACE_AT, n, flen, flen, p);
        result = field_value(p, f.len);
        if (piRetCode) *piRetCode = result;
        break;
      case 3:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d      mensagem[%08d:%.*s]\n",
                     TRACE_AT, n, flen, flen, p);
        break;
      case 4:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d           cod[%08d:%.*s]\n",
                     TRACE_AT, n, flen, flen, p);
        break;
      case 5:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d mensagemSEFAZ[%08d:%.*s]\n",
                     TRACE_AT, n, flen, flen, p);
        break;
      case 6:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                     "[%04d] [%s] [%s]--- << R%02d           CSR[%08d:%.*s] TipoCertificado(1 ou 2)ICP-BRASIL\n",
                     TRACE_AT, n, flen, flen, p);
        break;
      default:
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- << R%02d           ---[%08d:%.*s]UNKNOWN\n",
                     TRACE_AT, n, flen, flen, p);
        break;
    }
  }
  return result;
}

int SAT_APP_CmdParcer(const char* pSatCmd) {
  if (!pSatCmd) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- argc[%02d] SatArgs=NULL\n", TRACE_AT, 0);
    return 0;
  }
  const size_t len = std::strlen(pSatCmd);
  if (traced_no_field(pSatCmd, len, __func__)) return 0;
  bool seen_field = false;
  SatFieldWalk walk;
  SatField f;
  SAT_APP_FieldWalkBegin(&walk, pSatCmd, len);
  while (next_traced_field(&walk, &f, &seen_field, false, __func__)) {
    const char* p = pSatCmd + f.offset;
    const int n = f.iNumber;
    const int flen = clamp_int(f.len);
    if (n <= 6)
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- >> P%02d  ------------[%08d:%.*s]\n", TRACE_AT,
                   n, flen, flen, p);
    else
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- >> P%02d  ------------[%08d:%.*s]UNKNOWN\n",
                   TRACE_AT, n, flen, flen, p);
  }
  return walk.iNext;
}

int generate_98_return(char* pBuf, int iSession, int iCmdIndex, int iArgCount) {
  const char* problem = nullptr;
  if (iCmdIndex < 0 || iCmdIndex >= SAT_CMD_COUNT)
    problem = SAT_TXT_98_BAD_ROW;
  else if (iArgCount < 0)
    problem = SAT_TXT_98_BAD_COUNT;
  if (problem || !pBuf) {
    if (pBuf)
      std::snprintf(pBuf, SAT_98_RETURN_SIZE, SAT_TXT_98_PARAM, SAT_APP_ERR_98_PARAM, problem, __LINE__, __func__);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s] rc[%06d]ER:All All Error!!!!!!\n", TRACE_AT,
                 SAT_APP_ERR_98_PARAM);
    return SAT_APP_ERR_98_PARAM;
  }
  char busy_code[16];
  std::snprintf(busy_code, sizeof busy_code, "%s98", tRetCode98[iCmdIndex].pcRetCodePrefix);
  int n;
  if (iArgCount == 5)
    n = std::snprintf(pBuf, SAT_98_RETURN_SIZE, "%d|%s|SAT em processamento, tente novamente.||", iSession, busy_code);
  else
    n = std::snprintf(pBuf, SAT_98_RETURN_SIZE, "%d|%s|0000|SAT em processamento, tente novamente.||", iSession,
                      busy_code);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]All rc[%05d]OK:All Gen 98Return \n\t << API->PC[%05d:%s]\n", TRACE_AT, 0, n, pBuf);
  return n;
}

void removeNewPipe(char* pcToRemovePipe) {
  if (!pcToRemovePipe) return;
  size_t len = std::strlen(pcToRemovePipe);
  size_t pipes = 0;
  char* fifth = nullptr;
  for (char* p = pcToRemovePipe; *p; ++p)
    if (*p == '|' && ++pipes == 5) fifth = p;
  if (pipes == 9) {
    std::memmove(fifth, fifth + 1, len - static_cast<size_t>(fifth - pcToRemovePipe));  // with the NUL
    --len;
  } else if (len > 0) {
    pcToRemovePipe[--len] = '\0';
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win: pcToRemovePipe[%05d:%s]\n", TRACE_AT,
               clamp_int(len), pcToRemovePipe);
}

unsigned SAT_APP_GenRndNum(unsigned uiBound) {
  // FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
  const int64_t unix_ms = (plat_system_filetime() - INT64_C(116444736000000000)) / 10000;
  std::srand(static_cast<unsigned>(static_cast<uint32_t>(unix_ms)));
  const unsigned r = static_cast<unsigned>(std::rand());
  return uiBound ? r % uiBound : 0;
}

int SAT_Free_AllocedMsg() {
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_WRN, "[%04d] [%s] [%s]--- rc[%04d]\n", TRACE_AT, -1);
  return -1;
}
