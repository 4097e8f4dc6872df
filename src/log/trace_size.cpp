// SPDX-License-Identifier: MIT
// Size control of the trace log: an oversized file of the day moves to a numbered backup.
#include "log/trace_size.h"

#include <cstdio>

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"

bool KVL_FirstFreeBackupName(const char* file, const char* ext, char* out, size_t size) {
  for (int i = 0; i < 1000000; ++i) {
    int n = std::snprintf(out, size, "%s_bkp_%02d%s", file, i, ext);
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    if (KVL_GetFileSize(out) <= 0) return true;
  }
  return false;
}

int TraleFileLogSzCtl() {
  PlatTime t;
  plat_utc_now(&t);
  char strTraceFileName[2048];
  if (!KVL_TraceFilePath(t, tLog.strLogFileName, strTraceFileName, sizeof strTraceFileName)) return -1;
  const int iSize = KVL_GetFileSize(strTraceFileName);
  const int iMax = tLog.iLogFileMaxSize > 0 ? tLog.iLogFileMaxSize : KVL_DEFAULT_LOG_MAX_SIZE;
  if (iSize <= iMax) return iSize;

  char strTmpBkpLogFileName[2048 + 16];
  if (!KVL_FirstFreeBackupName(strTraceFileName, ".log", strTmpBkpLogFileName, sizeof strTmpBkpLogFileName))
    return iSize;
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]\n\t     strTraceFileName[%s]MOVE:OLD\n\t strTmpBkpLogFileName[%s]MOVE:NEW\n", TRACE_AT,
               strTraceFileName, strTmpBkpLogFileName);
  plat_rename_noreplace(strTraceFileName, strTmpBkpLogFileName);
  return iSize;
}
