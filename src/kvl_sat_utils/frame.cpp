// SPDX-License-Identifier: MIT
// The frame checksum, the frame builder and the field walks of commands and answers.
#include "kvl_sat_utils/frame.h"

#include <cstring>

#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

unsigned char SAT_API_CksAdd(unsigned char sum, const unsigned char* p, size_t n) {
  unsigned acc = sum;
  for (size_t i = 0; i < n; ++i) acc += p[i];
  return static_cast<unsigned char>(acc);
}

unsigned char SAT_API_CalcCkeckSum(unsigned char* pBuf, int iBufLen) {
  unsigned char ucCheckSum = 0;
  if (!pBuf) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]ucCheckSum[%02Xh]=NULL pBuf=NULL\n", TRACE_AT,
                 ucCheckSum);
    return 0;
  }
  const long lTextLen = static_cast<long>(std::strlen(reinterpret_cast<const char*>(pBuf)));
  if (iBufLen <= 0 || lTextLen < 3 || iBufLen < lTextLen - 3) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]ucCheckSum[%02Xh]=NULL iBufLen[%02d] < pBuf[%04d:%s]-3\n", TRACE_AT, ucCheckSum,
                 iBufLen, static_cast<int>(lTextLen), reinterpret_cast<const char*>(pBuf));
    return 0;
  }
  const int first = pBuf[0] == SAT_STX ? 1 : 0;
  ucCheckSum = SAT_API_PayloadCks(pBuf + first, static_cast<size_t>(iBufLen - first));
  if (ucCheckSum == '|')
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]ucCheckSum[%02Xh]=PIPE\n", TRACE_AT, ucCheckSum);
  return ucCheckSum;
}

int SAT_API_CreatePacket(unsigned char* pSatMsg, int iSatMsgLen, unsigned char* pSatPkt, int* piSatPktLen) {
  if (!pSatMsg || !pSatPkt || !piSatPktLen || iSatMsgLen < 0) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]ER:INVALID_PARAM pSatMsg[" PLAT_HANDLE_HEX "h] pSatPkt[" PLAT_HANDLE_HEX
                 "h] piSatPktLen[" PLAT_HANDLE_HEX "h]\n",
                 TRACE_AT, plat_handle_bits(pSatMsg), plat_handle_bits(pSatPkt), plat_handle_bits(piSatPktLen));
    return -1;
  }
  unsigned char ucCks = SAT_API_CalcCkeckSum(pSatMsg, iSatMsgLen);
  int rc = 0;
  if (iSatMsgLen > 0 && pSatMsg[0] == SAT_STX) {
    std::memmove(pSatPkt, pSatMsg, static_cast<size_t>(iSatMsgLen));
    rc = iSatMsgLen;
  } else {
    std::memmove(pSatPkt + 1, pSatMsg, static_cast<size_t>(iSatMsgLen));
    pSatPkt[0] = SAT_STX;
    rc = iSatMsgLen + 1;
  }
  pSatPkt[rc++] = ucCks;
  pSatPkt[rc++] = SAT_ETX;
  *piSatPktLen = rc;
  if (ucCks == 0x00) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]pSatPkt[rc-2]=[%02Xh] rc-2=CHECKSUM=0x00!!!!!!\n",
                 TRACE_AT, pSatPkt[rc - 2]);
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]pSatPkt[rc-1]=[%02Xh] rc-1=ETX\n", TRACE_AT,
                 pSatPkt[rc - 1]);
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]pSatPkt[%05d:%.*s<0x00><ETX>]\n", TRACE_AT, rc,
                 rc - 2, reinterpret_cast<const char*>(pSatPkt));
  }
  return rc;
}

namespace {
// What tells the two walks apart.
struct WalkKind {
  bool cmd;          // command walk: labels, and the last field measured after the cut
  const char* func;  // the public walk's name, for the trace lines
  const char* mark;  // ">>" or "<<"
  char prefix;       // 'P' or 'R'
};

constexpr size_t RSP_FIELD_SHOWN = 100;  // longer answer fields are shown cut
constexpr int RSP_FIELD_HEAD = 97;

void trace_field(const WalkKind& k, int n, const char* label, const char* f, size_t len, size_t shownLen) {
  if (!k.cmd && shownLen > RSP_FIELD_SHOWN) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]BIG %s %c%02d%s=[%08d:%.*s..>]\n", __LINE__, __FILE__,
                 k.func, k.mark, k.prefix, n, label, static_cast<int>(shownLen), RSP_FIELD_HEAD, f);
    return;
  }
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s %c%02d%s=[%08d:%.*s]\n", __LINE__, __FILE__,
               k.func, k.mark, k.prefix, n, label, static_cast<int>(shownLen), static_cast<int>(len), f);
}

void trace_null_field(const WalkKind& k, int n, size_t at) {
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s %c%02d=[NULL] [%02d]\n", __LINE__, __FILE__,
               k.func, k.mark, k.prefix, n, static_cast<int>(at));
}

void trace_cks_etx(const WalkKind& k, int n, unsigned char cks, unsigned char etx) {
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s %c%02d CKS[%02Xh]\n", __LINE__, __FILE__, k.func,
               k.mark, k.prefix, n, cks);
  TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s %c%02d ETX[%02Xh]\n", __LINE__, __FILE__, k.func,
               k.mark, k.prefix, n, etx);
}

// Just the CKS and the ETX remain from `at` to the text's end `t`.
bool only_cks_etx(const unsigned char* p, size_t at, size_t t) { return t - at == 2 && p[t - 1] == SAT_ETX; }

int walk_frame(const WalkKind& k, char* pkt, int iPktLen) {
  if (!pkt) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR, "[%04d] [%s] [%s]ER:%s=NULL\n", __LINE__, __FILE__, k.func,
                 k.cmd ? "pSatCmdPkt" : "pSatRspPkt");
    return 0;
  }
  if (!KVL_TraceLevelOn(LOG_LEVEL_ERR)) return 0;  // nothing of the walk would be written
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pkt);
  // The text stops at a CKS of 0x00, and never runs past the frame (which may fill its buffer).
  const void* nul = iPktLen > 0 ? std::memchr(pkt, 0, static_cast<size_t>(iPktLen)) : nullptr;
  const size_t t = iPktLen <= 0 ? std::strlen(pkt)
                   : nul        ? static_cast<size_t>(static_cast<const char*>(nul) - pkt)
                                : static_cast<size_t>(iPktLen);
  size_t pipes = 0;
  while (pipes < t && pkt[pipes] == '|') ++pipes;
  if (pipes == t) {
    TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_ERR, "[%04d] [%s] [%s]WARNING INVALID SAT ARGS HAS NO PIPE SEPARATOR!!!\n",
                 __LINE__, __FILE__, k.func);
    return 0;
  }

  int n = 0;
  size_t i = 0;
  while (p[i] == '|') trace_null_field(k, ++n, i++);

  bool first = true;
  while (i < t) {
    const size_t start = i;
    const void* bar = std::memchr(p + i, '|', t - i);
    i = bar ? static_cast<size_t>(static_cast<const unsigned char*>(bar) - p) : t;
    const size_t len = i - start;
    const char* f = pkt + start;
    ++n;
    if (first) {
      first = false;
      if (p[start] == SAT_STX) {
        TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s %c%02d STX[%02Xh]\n", __LINE__, __FILE__,
                     k.func, k.mark, k.prefix, n, p[start]);
        trace_field(k, n, k.cmd ? " Sat:NomeDoComando" : "", f + 1, len - 1, len - 1);
      } else {
        trace_field(k, n, k.cmd ? " SAT:NomeDoComando" : "", f, len, len);
      }
    } else if (p[i - 1] == SAT_ETX) {
      // The last field: its CKS and ETX are cut off (a CKS equal to "|" leaves the ETX alone).
      const size_t cut = len >= 2 ? len - 2 : 0;
      trace_field(k, n, k.cmd ? " LastParam" : "", f, cut, k.cmd ? cut : len);
      trace_cks_etx(k, n, p[i - 2], p[i - 1]);
      break;
    } else {
      trace_field(k, n, (k.cmd && n == 2) ? " SAT:numeroSessao(AC-RND)" : "", f, len, len);
    }
    if (i >= t) break;
    // Behind the field's separator: further separators are empty fields.
    size_t j = i + 1;
    bool done = false;
    while (j < t && p[j] == '|') {
      trace_null_field(k, ++n, j);
      ++j;
      if (only_cks_etx(p, j, t)) {
        trace_null_field(k, ++n, j);
        trace_cks_etx(k, n, p[j], p[j + 1]);
        done = true;
        break;
      }
    }
    if (done || only_cks_etx(p, j, t)) break;
    i = j;
  }

  // A CKS of 0x00 ends the text two bytes before the frame's end.
  if (iPktLen >= 2 && t == static_cast<size_t>(iPktLen) - 2) {
    const char* name = k.cmd ? "pSatCmdPkt[strlen(pSatCmdPkt)" : "pSatRspPkt[iSarArgCz";
    if (p[t + 1] == SAT_ETX) {
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s CKS[%02Xh]=%s+0]\n", __LINE__, __FILE__,
                   k.func, k.mark, p[t], name);
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_INF, "[%04d] [%s] [%s]--- %s ETX[%02Xh]=%s+1]\n", __LINE__, __FILE__,
                   k.func, k.mark, p[t + 1], name);
    } else {
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_WRN, "[%04d] [%s] [%s]WR %s CKS[%02Xh]=%s+0] Expected CKS\n", __LINE__,
                   __FILE__, k.func, k.mark, p[t], name);
      TraceFileLog(pLogKvlSatUtils, LOG_LEVEL_WRN, "[%04d] [%s] [%s]WR %s ETX[%02Xh]=%s+1] Expected ETX\n", __LINE__,
                   __FILE__, k.func, k.mark, p[t + 1], name);
    }
  }
  return n;
}
}  // namespace

int SAT_API_CmdPktParcer(char* pSatCmdPkt, int iPktLen) {
  return walk_frame(WalkKind{true, __func__, ">>", 'P'}, pSatCmdPkt, iPktLen);
}

int SAT_API_RspPktParcer(char* pSatRspPkt, int iPktLen) {
  return walk_frame(WalkKind{false, __func__, "<<", 'R'}, pSatRspPkt, iPktLen);
}
