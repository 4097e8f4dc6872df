// SPDX-License-Identifier: MIT
// Opening, configuring and closing the SAT's serial port: an exclusive open by port number,
// 115200,n,8,1 with 16384-byte queues, DTR and RTS raised and the link's fixed timeouts.
#include "link/serial_port.h"

#include <cstdio>

#include "state/state.h"
#include "config/config.h"
#include "kvl_utils/trace_log.h"

PlatHandle gl_hComm = PLAT_INVALID_HANDLE;

void cSerialSetProcessHandle(PlatHandle h) { gl_hComm = h; }

namespace {
constexpr int SERIAL_OPEN_ATTEMPTS = 3;
constexpr uint32_t SERIAL_BUSY_PAUSE_MS = 10000;  // wait for a holder of the port to let go
constexpr uint32_t SERIAL_QUEUE_BYTES = 16384;
const char* const SERIAL_MODE = "115200,n,8,1";
const PlatSerialTimeouts SERIAL_TIMEOUTS = {10, 1, 1, 1, 1000};
}  // namespace

int cSerialOpenW(int iPortNum, PlatHandle* phSerialComm) {
  int status = SAT_API_ERR_WIN_DEV_NOT_FOUND;
  int tries = SERIAL_OPEN_ATTEMPTS;
  char strPath[64] = {};
  if (!phSerialComm) return SAT_API_ERR_WIN_DEV_NOT_FOUND;

  if (iPortNum >= 1) {
    std::snprintf(strPath, sizeof strPath, "\\\\?\\COM%d", iPortNum);
  } else {
    if (!gl_tSat.bSatEmulatorEnabled) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER iPortNum[%d] NO_SAT_DEVICE_FOUND!!!!!\n",
                   TRACE_AT, iPortNum);
      return SAT_API_ERR_WIN_DEV_NOT_FOUND;
    }
    char value[SAT_EMULATOR_PORT_SIZE];
    int rc = SAT_ReadEmulatorPort(value);
    if (rc < 0 || value[0] == '\0') {
      status = rc < 0 ? rc : SAT_API_ERR_WIN_DEV_NOT_FOUND;
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                   "[%04d] [%s] [%s]Win:ER rc[%06d] NO_SAT_DEVICE_FOUND and NO_EMULATOR_DEV_SET\n", TRACE_AT, status);
      return status;
    }
    std::snprintf(strPath, sizeof strPath, "\\\\?\\%s", value);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win:WR Port[%s]IKVL:USING_SAT_EMULATOR!!!\n",
                 TRACE_AT, strPath);
  }

  if (plat_handle_valid(*phSerialComm)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:WR hComm[" PLAT_HANDLE_HEX "h]IALREADY OPENNED Close Now!!\n", TRACE_AT,
                 plat_handle_bits(*phSerialComm));
    plat_serial_close(*phSerialComm);
    *phSerialComm = gl_hComm = PLAT_INVALID_HANDLE;
    plat_sleep(100);
  }

  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win: iPortNum[%d] Port[%s] LastError[%ld] Port Not Openned Trying to Open now!!!\n",
               TRACE_AT, iPortNum, strPath, static_cast<long>(plat_last_error()));

  while (tries > 0) {
    *phSerialComm = plat_serial_open(strPath);
    if (plat_handle_valid(*phSerialComm)) break;
    --tries;
    if (plat_last_error() == PLAT_ERROR_ACCESS_DENIED) plat_sleep(SERIAL_BUSY_PAUSE_MS);
  }

  if (plat_handle_valid(*phSerialComm)) {
    gl_hComm = *phSerialComm;
    status = 0;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]Win:OK rc[%06d] hComm[" PLAT_HANDLE_HEX "h] Port[%s] tries[%d] SUCCESSFULL OPENNED\n",
                 TRACE_AT, status, plat_handle_bits(*phSerialComm), strPath, tries);
    return status;
  }
  *phSerialComm = gl_hComm = PLAT_INVALID_HANDLE;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
               "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_NOT_FOUND Port[%s] LastError[%ld]\n", TRACE_AT,
               status, strPath, static_cast<long>(plat_last_error()));
  return status;
}

int cSerialSettingsW(PlatHandle* phComm) {
  PlatHandle h = phComm ? *phComm : PLAT_INVALID_HANDLE;
  PlatLineSettings line = {};
  if (!plat_serial_parse_mode(SERIAL_MODE, &line)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_CONFIG Config[%ld,%d,%d,%d]\n", TRACE_AT,
                 SAT_API_ERR_WIN_DEV_CONFIG, static_cast<long>(line.baud), line.data_bits, line.parity, line.stop_bits);
    return SAT_API_ERR_WIN_DEV_CONFIG;
  }
  if (!plat_serial_set_line(h, line)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_COMM_STATE Config[%ld,%d,%d,%d]\n", TRACE_AT,
                 SAT_API_ERR_WIN_DEV_COMM_STATE, static_cast<long>(line.baud), line.data_bits, line.parity,
                 line.stop_bits);
    return SAT_API_ERR_WIN_DEV_COMM_STATE;
  }
  if (!plat_serial_set_queues(h, SERIAL_QUEUE_BYTES, SERIAL_QUEUE_BYTES)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_COMM_SETUP Config[%ld,%d,%d,%d]\n", TRACE_AT,
                 SAT_API_ERR_WIN_DEV_COMM_SETUP, static_cast<long>(line.baud), line.data_bits, line.parity,
                 line.stop_bits);
    return SAT_API_ERR_WIN_DEV_COMM_SETUP;
  }
  plat_serial_raise_dtr_rts(h);
  if (!plat_serial_set_timeouts(h, SERIAL_TIMEOUTS)) {
    const PlatSerialTimeouts& t = SERIAL_TIMEOUTS;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS Timeouts[%ld,%ld,%ld,%ld,%ld]\n",
                 TRACE_AT, SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS, static_cast<long>(t.read_interval),
                 static_cast<long>(t.read_total_multiplier), static_cast<long>(t.read_total_constant),
                 static_cast<long>(t.write_total_multiplier), static_cast<long>(t.write_total_constant));
    return SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS;
  }
  plat_serial_flush(h);
  // What an earlier holder of the port left unread (a device's ACK, a piece of an answer, a frame
  // sent again) would be taken for this command's acknowledgement or answer.
  plat_serial_purge(h);
  return 0;
}

int cSerialCloseW(PlatHandle* phComm) {
  int status = SAT_API_ERR_WIN_DEV_COMM_CLOSE;
  PlatHandle hLocal = phComm ? *phComm : PLAT_INVALID_HANDLE;
  PlatHandle hClose;
  if (plat_handle_valid(hLocal)) {
    hClose = hLocal;
  } else if (plat_handle_valid(gl_hComm)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d] [%s] [%s]WR phCommLocal[" PLAT_HANDLE_HEX "h] = hCommGlobal[" PLAT_HANDLE_HEX "h]\n", TRACE_AT,
                 plat_handle_bits(hLocal), plat_handle_bits(gl_hComm));
    hClose = gl_hComm;
  } else {
    if (gl_hComm == nullptr) gl_hComm = PLAT_INVALID_HANDLE;
    if (phComm) *phComm = PLAT_INVALID_HANDLE;
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win:WR rc[%06d]SAT_API_WRN_WIN_DEV_COMM_CLOSED Serial Comm Already Closed!!\n",
                 TRACE_AT, SAT_API_WRN_WIN_DEV_COMM_CLOSED);
    return SAT_API_WRN_WIN_DEV_COMM_CLOSED;
  }

  if (plat_serial_close(hClose)) {
    status = 0;
  } else {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER rc[%06d]SAT_API_ERR_WIN_DEV_COMM_CLOSE hClose[" PLAT_HANDLE_HEX
                 "h] hComm[" PLAT_HANDLE_HEX
                 "h] "
                 "gl_hComm[" PLAT_HANDLE_HEX "h]\n",
                 TRACE_AT, status, plat_handle_bits(hClose), plat_handle_bits(hLocal), plat_handle_bits(gl_hComm));
  }
  if (phComm) *phComm = PLAT_INVALID_HANDLE;
  gl_hComm = PLAT_INVALID_HANDLE;
  plat_sleep(2);
  if (status == 0)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win:OK: rc[%06d] Serial Comm Closed\n", TRACE_AT,
                 status);
  else
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER: rc[%06d] Serial Comm Close Failed\n",
                 TRACE_AT, status);
  return status;
}
