// SPDX-License-Identifier: MIT
// Sending a command frame: the checksum goes into the text in place, the frame is written in
// pieces of 16384 bytes and each piece waits for the SAT's ACK or NAK.
#include "link/transmit.h"

#include <cstdio>
#include <cstring>

#include "link/clock.h"
#include "state/buffer.h"
#include "log/protocol_log.h"
#include "link/serial_port.h"
#include "state/state.h"
#include "kvl_sat_utils/frame.h"
#include "kvl_utils/trace_log.h"

namespace {
constexpr int TX_STALL_MS = 2000;     // a piece that makes no progress for longer has failed
constexpr int TX_ACK_WAIT_MS = 2000;  // wait for the answer byte after a piece
constexpr int TX_TRACE_WHOLE = 1000;  // frames up to this length are traced whole
constexpr int TX_TRACE_HEAD = 900;    // head and tail shown of a longer frame
const char* const TX_BIG_MARK = "...**BIGPKG SLL-SAT**....";

int32_t elapsed_since(const ClockReading& start) {
  ClockReading now;
  clock_gettimeMine(0, &now);
  return clock_elapsed_ms(start, now);
}

// The "Sent" line of one piece. A long frame shows its first 900 bytes, the marker and the 900
// bytes before the piece end, so each piece costs a bounded text; the text is composed only when
// the line passes the log gate, but counts as composed for the size control at every level.
void trace_sent_piece(const char* pkt, int iPieceEnd, int iFrameLen, PlatHandle h) {
  if (iPieceEnd > TX_TRACE_WHOLE) gl_bTmpBufComposed = true;  // composed there, whatever the level
  if (!KVL_TraceLevelOn(LOG_LEVEL_WRN)) return;
  if (iPieceEnd <= TX_TRACE_WHOLE) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:OK hComm[" PLAT_HANDLE_HEX "h] Sent ulTxPktSz[%05d] PC->SAT >> [%s]\n",
                 TRACE_IN("cSerialWriteBufW"), plat_handle_bits(h), iPieceEnd, pkt);
    return;
  }
  const size_t mark = std::strlen(TX_BIG_MARK);
  const size_t tailFrom = static_cast<size_t>(iPieceEnd - TX_TRACE_HEAD);
  size_t n = 0;
  std::memcpy(gl_TmpBuf, pkt, TX_TRACE_HEAD);
  n += TX_TRACE_HEAD;
  std::memcpy(gl_TmpBuf + n, TX_BIG_MARK, mark);
  n += mark;
  std::memcpy(gl_TmpBuf + n, pkt + tailFrom, static_cast<size_t>(iPieceEnd) - tailFrom);
  n += static_cast<size_t>(iPieceEnd) - tailFrom;
  gl_TmpBuf[n] = '\0';
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]Win:OK hComm[" PLAT_HANDLE_HEX "h] Sent ulTxPktSz[%05d]BIG of [%05d] PC->SAT >> [%s]\n",
               TRACE_IN("cSerialWriteBufW"), plat_handle_bits(h), iPieceEnd, iFrameLen, gl_TmpBuf);
}
}  // namespace

int cSerialReadAck(PlatHandle* phComm) {
  ClockReading start;
  clock_gettimeMine(0, &start);
  PlatHandle h = phComm ? *phComm : PLAT_INVALID_HANDLE;
  for (;;) {
    // One wait until the limit in place of a series of empty one-byte reads.
    const int32_t left = TX_ACK_WAIT_MS - elapsed_since(start);
    unsigned char uc = 0;
    uint32_t got = 0;
    if (!plat_serial_read_byte(h, &uc, left > 0 ? static_cast<uint32_t>(left) + 1 : 0, &got)) {
      // The port failed (the device went away): no answer byte can come.
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win << ER:ReadFile failed LastError[%ld] PORT LOST!!!!\n", TRACE_AT,
                   static_cast<long>(plat_last_error()));
      return -1;
    }
    if (got == 1) {
      if (uc == SAT_ACK) {
        TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                     "[%04d] [%s] [%s]Win << Rcvd[%02Xh]ACK LibVersion[%s] BuildDate[%s]\n", TRACE_AT, uc,
                     TOLVEX_VERSION_DATE, TOLVEX_BUILD_STAMP);
        return 1;
      }
      if (uc == SAT_NAK) {
        TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win << Rcvd[%02Xh]NAK\n", TRACE_AT, uc);
        return 0;
      }
      TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win << Rcvd[%02Xh] Expected ACK or NAK\n", TRACE_AT,
                   uc);
    }
    int32_t diff = elapsed_since(start);
    if (diff > TX_ACK_WAIT_MS) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win << diff[%ld]> 2000 timeout\n", TRACE_AT,
                   static_cast<long>(diff));
      return -1;
    }
  }
}

int cSerialWriteBufW(char* pusTxPkt, int length, PlatHandle* phComm) {
  // The frame is one byte longer than the text and must stay followed by a zero byte.
  if (!pusTxPkt || !phComm || length < 2 || length > GL_DEF_MAX_SAT_PKT_SIZE - 2) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER length[%d] INVALID_PARAM\n", TRACE_AT, length);
    return -1;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(pusTxPkt);
  const unsigned char ucCks = SAT_API_PayloadCks(p + 1, static_cast<size_t>(length - 2));
  p[length] = p[length - 1];
  p[length - 1] = ucCks;
  if (pusTxPkt == gl_sSatPkt) SAT_PktNoteWritten(static_cast<size_t>(length) + 2);
  const int iFrameLen = length + 1;

  int iSent = 0;
  int iPieceEnd = SAT_PIECE_SIZE;
  while (iSent < iFrameLen) {
    if (iPieceEnd > iFrameLen) iPieceEnd = iFrameLen;
    ClockReading start;
    clock_gettimeMine(0, &start);
    while (iSent < iPieceEnd) {
      uint32_t done = 0;
      if (!plat_serial_write(*phComm, p + iSent, static_cast<uint32_t>(iPieceEnd - iSent), &done)) done = 0;
      if (done > static_cast<uint32_t>(iPieceEnd - iSent)) done = static_cast<uint32_t>(iPieceEnd - iSent);
      if (done > 0) {
        plat_sleep(1);
        clock_gettimeMine(0, &start);
        iSent += static_cast<int>(done);
        continue;
      }
      if (elapsed_since(start) > TX_STALL_MS) {
        TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                     "[%04d] [%s] [%s]Win:ER hComm[" PLAT_HANDLE_HEX
                     "h] iPieceEnd[%d] iSent[%d] iFrameLen[%d] WriteFile "
                     "rc[%06d]ER:SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT\n",
                     TRACE_AT, plat_handle_bits(*phComm), iPieceEnd, iSent, iFrameLen,
                     SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT);
        return SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT;
      }
      plat_sleep(1);
    }

    trace_sent_piece(pusTxPkt, iPieceEnd, iFrameLen, *phComm);
    // The field walk covers the whole frame: once, with its last piece.
    if (iPieceEnd == iFrameLen) SAT_API_CmdPktParcer(pusTxPkt, iFrameLen);

    int rc = cSerialReadAck(phComm);
    if (rc < 0) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:rc[%06d]ER: LastError[%d] << ACK\n", TRACE_AT,
                   rc, static_cast<int>(plat_last_error()));
      return -1;
    }
    if (rc == 0) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER:NAK Recvd rcry[%d]FAIL iPieceEnd[%d] PC->SAT >> [%s]\n", TRACE_AT, 3,
                   iPieceEnd, pusTxPkt);
      return SAT_API_ERR_WIN_DEV_COMM_NAK;
    }
    iPieceEnd += SAT_PIECE_SIZE;
  }
  LogSATProtocolFrame(pusTxPkt, static_cast<size_t>(iFrameLen), 0);
  return iSent;
}
