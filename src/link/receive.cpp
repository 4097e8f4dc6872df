// SPDX-License-Identifier: MIT
// Receiving the SAT's answer frame: the wait for its first byte, the gathering piece by piece
// with an ACK after each full piece, the checksum test at the ETX and up to three receptions.
#include "link/receive.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "state/buffer.h"
#include "link/clock.h"
#include "log/protocol_log.h"
#include "kvl_sat_utils/frame.h"
#include "kvl_utils/trace_log.h"

unsigned char gl_usTmpSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

namespace {
constexpr int RX_ATTEMPTS = 3;
constexpr int RX_GAP_MS = 100;           // allowed between reads inside a frame
constexpr int RX_AFTER_STALL_MS = 2000;  // first byte of a new sending after a stall
constexpr int RX_TRACE_WHOLE = 1000;
constexpr int RX_TRACE_HEAD = 900;
constexpr int RX_TRACE_TAIL = 100;

enum class Attempt { Received, Failed, Abort };

// The work area is zero past the bytes that reads were given since it was last cleared, so
// clearing those bytes clears it whole.
size_t g_tmpWritten = 0;

void note_read_area(int end) {
  if (static_cast<size_t>(end) > g_tmpWritten) g_tmpWritten = static_cast<size_t>(end);
}

void clear_work_area() {
  std::memset(gl_usTmpSatPkt, 0, g_tmpWritten);
  g_tmpWritten = 0;
}

int32_t elapsed_since(const ClockReading& start) {
  ClockReading now;
  clock_gettimeMine(0, &now);
  return clock_elapsed_ms(start, now);
}

void trace_frame_ok(int32_t liDifTime, int iTimeout, PlatHandle h, unsigned ucSum, int iFrameLen) {
  if (iFrameLen > RX_TRACE_WHOLE) gl_bTmpBufComposed = true;  // composed there, whatever the level
  if (!KVL_TraceLevelOn(LOG_LEVEL_WRN)) return;
  const char* pkt = reinterpret_cast<const char*>(gl_usTmpSatPkt);
  if (iFrameLen > RX_TRACE_WHOLE) {
    int n = std::snprintf(gl_TmpBuf, sizeof gl_TmpBuf, "%.*s....***BIG_RSP_PKT***....", RX_TRACE_HEAD, pkt);
    if (n > 0) std::memcpy(gl_TmpBuf + n, pkt + iFrameLen - RX_TRACE_TAIL, RX_TRACE_TAIL);
    gl_TmpBuf[(n > 0 ? n : 0) + RX_TRACE_TAIL] = '\0';
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:OK liDifTime[%ld] iTimeout[%d] hComm[" PLAT_HANDLE_HEX
                 "h] ucCkSumCalc[%02Xh] iLen[%05d] "
                 "**BIG_RSP_PKT SAT->DLL <<  TmpSatPkt[%s]\n",
                 TRACE_IN("cSerialReadBufW"), static_cast<long>(liDifTime), iTimeout, plat_handle_bits(h), ucSum,
                 iFrameLen, gl_TmpBuf);
    return;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]Win:OK liDifTime[%ld] iTimeout[%d] hComm[" PLAT_HANDLE_HEX
               "h] ucCkSumCalc[%02Xh] iLen[%05d] "
               "SAT->DLL <<  TmpSatPkt[%05d:%.*s]\n",
               TRACE_IN("cSerialReadBufW"), static_cast<long>(liDifTime), iTimeout, plat_handle_bits(h), ucSum,
               iFrameLen, iFrameLen, iFrameLen, pkt);
}

// One reception: waits for the first byte, gathers the frame and answers ACK or NAK. On
// Received, *piFrameLen holds the frame length; on Abort the reception ends at once with -1.
Attempt receive_attempt(PlatHandle* phComm, int* piTimeout, int size, int* piFrameLen) {
  PlatHandle h = *phComm;
  ClockReading start;
  clock_gettimeMine(0, &start);
  int iPos = 0;
  int lNext = SAT_PIECE_SIZE;
  unsigned char ucCkSumCalc = 0;
  int32_t liDifTime = 0;
  clear_work_area();

  note_read_area(1);
  for (;;) {
    // One wait until the time limit in place of a series of empty one-byte reads.
    const int32_t left = *piTimeout - elapsed_since(start);
    uint32_t dwBytesRead = 0;
    if (!plat_serial_read_byte(h, gl_usTmpSatPkt, left > 0 ? static_cast<uint32_t>(left) + 1 : 0, &dwBytesRead)) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER ReadFile failed LastError[%ld] PORT LOST!!!!\n", TRACE_IN("cSerialReadBufW"),
                   static_cast<long>(plat_last_error()));
      return Attempt::Abort;
    }
    if (dwBytesRead > 0) break;
    liDifTime = elapsed_since(start);
    if (liDifTime > *piTimeout) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER liDifTime[%ld] > iTimeout[%d] TIMEOUT!!!!\n",
                   TRACE_IN("cSerialReadBufW"), static_cast<long>(liDifTime), *piTimeout);
      return Attempt::Abort;
    }
  }
  if (gl_usTmpSatPkt[0] != SAT_STX)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win:WR TmpSatPkt[0]=[%02Xh] EXPECTED STX!!!!\n",
                 TRACE_IN("cSerialReadBufW"), gl_usTmpSatPkt[0]);

  clock_gettimeMine(0, &start);
  iPos = 1;
  *piTimeout = RX_GAP_MS;
  for (;;) {
    uint32_t dwBytesRead = 0;
    const uint32_t want = static_cast<uint32_t>(lNext - iPos);
    note_read_area(lNext);
    if (!plat_serial_read(h, gl_usTmpSatPkt + iPos, want, &dwBytesRead)) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER ReadFile failed iPos[%d] LastError[%ld] PORT LOST!!!!\n",
                   TRACE_IN("cSerialReadBufW"), iPos, static_cast<long>(plat_last_error()));
      return Attempt::Abort;
    }
    if (dwBytesRead > want) dwBytesRead = want;
    if (dwBytesRead == 0) {
      liDifTime = elapsed_since(start);
      if (liDifTime > *piTimeout) {
        TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                     "[%04d] [%s] [%s]Win:WR liDifTime[%ld] > iTimeout[%d] iPos[%d] TIMEOUT!! >> Send NAK\n",
                     TRACE_IN("cSerialReadBufW"), static_cast<long>(liDifTime), *piTimeout, iPos);
        lSerialWriteAck(phComm, 0);
        *piTimeout = RX_AFTER_STALL_MS;
        return Attempt::Failed;
      }
      continue;
    }
    liDifTime = elapsed_since(start);
    int iChkPos = iPos;
    iPos += static_cast<int>(dwBytesRead);
    while (iChkPos < iPos) {
      // The new bytes up to an ETX are summed as they come; the ETX ends the frame.
      const unsigned char* from = gl_usTmpSatPkt + iChkPos;
      const void* etx = std::memchr(from, SAT_ETX, static_cast<size_t>(iPos - iChkPos));
      const int run = etx ? static_cast<int>(static_cast<const unsigned char*>(etx) - from) : iPos - iChkPos;
      ucCkSumCalc = SAT_API_CksAdd(ucCkSumCalc, from, static_cast<size_t>(run));
      iChkPos += run;
      if (!etx) break;
      // Reads never pass the work area's end, so the frame fits it; from here on it is taken by
      // its length and needs no terminator (a frame may fill the whole work area).
      // ETX: the byte before it is the CKS, summed like the payload; take it off again.
      const int iFrameLen = iChkPos + 1;
      std::memset(gl_usTmpSatPkt + iFrameLen, 0, static_cast<size_t>(iPos - iFrameLen));
      const unsigned char ucCksRcvd = gl_usTmpSatPkt[iChkPos - 1];
      const unsigned char ucSum = SAT_API_CksRule(static_cast<unsigned char>(ucCkSumCalc - ucCksRcvd));
      if (iFrameLen >= 3 && ucSum == ucCksRcvd) {
        if (iFrameLen - 2 > size) {
          TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                       "[%04d] [%s] [%s]Win:ER iLen[%d] size[%d] ANSWER DOES NOT FIT!!!! Sent NAK\n",
                       TRACE_IN("cSerialReadBufW"), iFrameLen, size);
          lSerialWriteAck(phComm, 0);
          return Attempt::Abort;
        }
        trace_frame_ok(liDifTime, *piTimeout, h, ucSum, iFrameLen);
        SAT_API_RspPktParcer(reinterpret_cast<char*>(gl_usTmpSatPkt), iFrameLen);
        lSerialWriteAck(phComm, 1);
        LogSATProtocolFrame(reinterpret_cast<const char*>(gl_usTmpSatPkt), static_cast<size_t>(iFrameLen), 1);
        *piFrameLen = iFrameLen;
        return Attempt::Received;
      }
      LogSATProtocolFrame(reinterpret_cast<const char*>(gl_usTmpSatPkt), static_cast<size_t>(iFrameLen), 1);
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER CKS[%02Xh] != ucCkSumCalc[%02Xh] iLen[%05d] Sent NAK:MissMatch!!!!\n",
                   TRACE_IN("cSerialReadBufW"), ucCksRcvd, ucSum, iFrameLen);
      lSerialWriteAck(phComm, 0);
      break;
    }
    if (iChkPos != iPos) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                   "[%04d] [%s] [%s]Win:WR iChkPos[%d] iPos[%d] WARNING!!! [iChkPos!=iPos]\n",
                   TRACE_IN("cSerialReadBufW"), iChkPos, iPos);
      return Attempt::Failed;
    }
    if (iPos % SAT_PIECE_SIZE == 0) {
      if (iPos >= GL_DEF_MAX_SAT_PKT_SIZE) {
        // The work area is full without an ETX: the frame cannot be kept.
        TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                     "[%04d] [%s] [%s]Win:ER iPos[%d] NO ETX WITHIN WORK AREA, FRAME TOO LONG!!!! Sent NAK\n",
                     TRACE_IN("cSerialReadBufW"), iPos);
        lSerialWriteAck(phComm, 0);
        return Attempt::Abort;
      }
      lSerialWriteAck(phComm, 1);
      lNext += SAT_PIECE_SIZE;
      TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                   "[%04d] [%s] [%s]Win:WR DLL->SAT Sent ACK iChkPos[%d] iPos[%d] lNext[%d] Diff[%d] iTimeout[%d] Diff "
                   "To Read 16KBytes Packet!!!\n",
                   TRACE_IN("cSerialReadBufW"), iChkPos, iPos, lNext, lNext - iPos, RX_GAP_MS);
    }
    *piTimeout = RX_GAP_MS;
    clock_gettimeMine(0, &start);
  }
}
}  // namespace

int lSerialWriteAck(PlatHandle* phComm, int ack) {
  ClockReading start;
  clock_gettimeMine(0, &start);
  const unsigned char uc = ack ? SAT_ACK : SAT_NAK;
  uint32_t done = 0;
  PlatHandle h = phComm ? *phComm : PLAT_INVALID_HANDLE;
  if (plat_serial_write(h, &uc, 1, &done) && done == 1) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win:OK >> Sent[%02Xh]%s\n", TRACE_AT, uc,
                 ack ? "ACK" : "NAK");
    return 0;
  }
  if (elapsed_since(start) > 100)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER >> [%02Xh] Win Error writing ACK\n", TRACE_AT,
                 uc);
  return -1;
}

int cSerialReadBufW(char* buffer, int size, PlatHandle* phComm, int timeout) {
  if (buffer == gl_sSatPkt && size == static_cast<int>(sizeof gl_sSatPkt))
    SAT_PktClear();
  else if (buffer && size > 0)
    std::memset(buffer, 0, static_cast<size_t>(size));
  if (!buffer || size <= 0 || !phComm) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER size[%d] INVALID_PARAM\n", TRACE_AT, size);
    return -1;
  }
  int iTimeout = timeout > INT_MAX / 1000 ? INT_MAX : timeout * 1000;
  for (int attempts = RX_ATTEMPTS; attempts > 0; --attempts) {
    int iFrameLen = 0;
    Attempt a = receive_attempt(phComm, &iTimeout, size, &iFrameLen);
    if (a == Attempt::Abort) return -1;
    if (a == Attempt::Received) {
      std::memcpy(buffer, gl_usTmpSatPkt + 1, static_cast<size_t>(iFrameLen - 3));
      buffer[iFrameLen - 3] = '\0';
      if (buffer == gl_sSatPkt) SAT_PktNoteWritten(static_cast<size_t>(iFrameLen) - 2);
      return iFrameLen - 1;
    }
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win:ER FAIL TOO MANY ERRORS!!!\n", TRACE_AT);
  return -1;
}
