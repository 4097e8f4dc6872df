// Opening, configuring and closing the SAT's serial port.
#pragma once

#include "platform/platform.h"

enum : int {
  SAT_API_ERR_WIN_DEV_NOT_FOUND = -1000,
  SAT_API_ERR_WIN_DEV_COMM_CLOSE = -1001,
  SAT_API_WRN_WIN_DEV_COMM_CLOSED = 1001,
  SAT_API_ERR_WIN_DEV_CONFIG = -1002,
  SAT_API_ERR_WIN_DEV_COMM_STATE = -1003,
  SAT_API_ERR_WIN_DEV_COMM_SETUP = -1004,
  SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS = -1005,
  SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT = -1007,
};

// The process-wide serial handle; PLAT_INVALID_HANDLE while no port is open.
extern PlatHandle gl_hComm;

// Opens port "\\?\COM<iPortNum>" (or the emulator port for iPortNum <= 0); 0 or a negative code.
int cSerialOpenW(int iPortNum, PlatHandle* phSerialComm);
// 115200,n,8,1, 16384-byte queues, DTR and RTS, the fixed timeouts; 0 or a negative code.
int cSerialSettingsW(PlatHandle* phComm);
// Closes *phComm (or gl_hComm); both end invalid. 0, 1001 (nothing to close) or -1001.
int cSerialCloseW(PlatHandle* phComm);
