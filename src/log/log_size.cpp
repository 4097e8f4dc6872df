// SPDX-License-Identifier: MIT
// Size control of the protocol log: closes the open log, so that the next command reopens the
// file of its own date, and moves an oversized file to a numbered backup.
#include "log/log_size.h"

#include <cstdint>

#include "log/protocol_log.h"
#include "state/state.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/log_config.h"
#include "log/trace_size.h"
#include "platform/platform.h"

void LogSATProtocolSzCtl() {
  if (!gl_bTmpBufComposed) return;  // nothing composed since load
  if (gl_iFd != 0) {
    plat_fd_close(gl_iFd);
    gl_iFd = 0;
  }
  const int iSize = KVL_GetFileSize(gl_tSat.strSatProtLogFileName);
  if (tLog.iLogFileMaxSize <= 0) tLog.iLogFileMaxSize = KVL_DEFAULT_LOG_MAX_SIZE;
  if (static_cast<int64_t>(iSize) <= 3 * static_cast<int64_t>(tLog.iLogFileMaxSize)) return;
  char strBkp[sizeof gl_tSat.strSatProtLogFileName + 16];
  if (KVL_FirstFreeBackupName(gl_tSat.strSatProtLogFileName, ".txt", strBkp, sizeof strBkp))
    plat_rename_noreplace(gl_tSat.strSatProtLogFileName, strBkp);
}
