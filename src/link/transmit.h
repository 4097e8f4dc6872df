// SPDX-License-Identifier: MIT
// Sending a command frame in acknowledged pieces.
#pragma once

#include "platform/platform.h"

// Completes the frame in `pusTxPkt` (STX payload ETX, `length` bytes) with its checksum in place
// and sends it. Returns the frame length (length + 1), -1 (no answer byte), -1005 (NAK) or -1007
// (write stalled).
int cSerialWriteBufW(char* pusTxPkt, int length, PlatHandle* phComm);
// Waits up to 2000 ms for ACK (1) or NAK (0); -1 when neither came.
int cSerialReadAck(PlatHandle* phComm);
