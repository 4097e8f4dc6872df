// SPDX-License-Identifier: MIT
// The wire protocol with the SAT: control bytes, the frame checksum, the frame builder and the
// two field walks that describe a frame in the trace log.
#pragma once

#include <cstddef>

enum : unsigned char {
  SAT_STX = 0x02,
  SAT_ETX = 0x03,
  SAT_ACK = 0x06,
  SAT_NAK = 0x15,
};

// The longest frame is bounded by the library's buffers of this size (10,485,760 bytes): the
// command and answer buffer, the receive work area and the protocol log's line buffer.
constexpr int GL_DEF_MAX_SAT_PKT_SIZE = 0xA00000;

// A frame travels in pieces of this many bytes, each acknowledged by the receiving side.
constexpr int SAT_PIECE_SIZE = 16384;

// The checksum rule applied to a running sum: 0x03 (the ETX) becomes 0x04.
inline unsigned char SAT_API_CksRule(unsigned char sum) { return sum == SAT_ETX ? 0x04 : sum; }

// The frame checksum, the one computation every side uses. The running sum of payload bytes,
// modulo 256, fed piece by piece: returns `sum` plus the `n` bytes at `p`.
unsigned char SAT_API_CksAdd(unsigned char sum, const unsigned char* p, size_t n);
// The checksum of a whole payload (the bytes between STX and CKS): its sum with the ETX rule.
inline unsigned char SAT_API_PayloadCks(const unsigned char* payload, size_t n) {
  return SAT_API_CksRule(SAT_API_CksAdd(0, payload, n));
}

// Checksum of `pBuf` (a leading STX is skipped) up to index `iBufLen`, modulo 256 with the ETX
// rule. 0 for a null buffer, a length of 0, a length short of the text, or a text shorter than 3.
unsigned char SAT_API_CalcCkeckSum(unsigned char* pBuf, int iBufLen);

// Frames the message `pSatMsg` (`iSatMsgLen` bytes, with or without a leading STX) into `pSatPkt`
// as STX, message, CKS, ETX. Stores and returns the frame length; -1 when an argument is missing.
int SAT_API_CreatePacket(unsigned char* pSatMsg, int iSatMsgLen, unsigned char* pSatPkt, int* piSatPktLen);

// Field walks over a command frame (">>", P01...) and an answer frame ("<<", R01...) of
// `iPktLen` bytes: trace lines only. Return the number of fields reached (0 for a null frame).
int SAT_API_CmdPktParcer(char* pSatCmdPkt, int iPktLen);
int SAT_API_RspPktParcer(char* pSatRspPkt, int iPktLen);
