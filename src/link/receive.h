// SPDX-License-Identifier: MIT
// Receiving the SAT's answer frame.
#pragma once

#include "state/buffer.h"
#include "platform/platform.h"

// The receive work area.
extern unsigned char gl_usTmpSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

// Receives the answer into `buffer` as a zero-terminated payload. Returns the frame length - 1,
// or -1.
int cSerialReadBufW(char* buffer, int size, PlatHandle* phComm, int timeout);
// Writes ACK (ack != 0) or NAK; 0 when written, -1 when not.
int lSerialWriteAck(PlatHandle* phComm, int ack);
