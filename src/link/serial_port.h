// SPDX-License-Identifier: MIT
// src/link: the serial link: the port, frame transmission and reception, the elapsed-time clock,
// the protocol log and its size control.
//
// Opening, configuring and closing the SAT's serial port.
#pragma once

#include "state/errors.h"
#include "platform/platform.h"

// The process-wide serial handle; PLAT_INVALID_HANDLE while no port is open. Only this module
// writes it; the session hands over its handle with cSerialSetProcessHandle.
extern PlatHandle gl_hComm;

// Makes `h`, the session's open port, the process-wide handle before the exchange.
void cSerialSetProcessHandle(PlatHandle h);

// Opens port "\\?\COM<iPortNum>" (or the emulator port for iPortNum <= 0); 0 or a negative code.
int cSerialOpenW(int iPortNum, PlatHandle* phSerialComm);
// 115200,n,8,1, 16384-byte queues, DTR and RTS, the fixed timeouts; 0 or a negative code.
int cSerialSettingsW(PlatHandle* phComm);
// Closes *phComm (or gl_hComm); both end invalid. 0, 1001 (nothing to close) or -1001.
int cSerialCloseW(PlatHandle* phComm);
