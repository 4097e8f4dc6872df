// SPDX-License-Identifier: MIT
#include "kvl_utils/log_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvl_utils/ini_reader.h"
#include "kvl_utils/trace_log.h"

LogSettings tLog = {};

namespace {
// LogMode: the first character of the value, the level mask and the flag it sets.
struct LogModeRow {
  char first;
  unsigned char mode;
  int* flag;
};
const LogModeRow kLogModes[] = {
    {'1', 1, &bErrorLogsEnabled},   {'0', 0, nullptr},
    {'2', 3, &bWarningLogsEnabled}, {'3', 7, &bInfoLogsEnabled},
    {'4', 15, &bTraceLogsEnabled},  {'5', 31, &bDebugLogsEnabled},
};

// Reads one key of section "LOG" into a zeroed 512-byte value; a null file name reads as missing.
int read_log_key(const char* iniFileName, const char* key, char (&value)[512]) {
  std::memset(value, 0, sizeof value);
  if (!iniFileName) return INI_FILE_ERR_INVALID_PARAM;
  return KVL_GetIniFileValue(iniFileName, "LOG", key, value);
}
}  // namespace

int KVL_ApplyLogMode(char first) {
  bErrorLogsEnabled = bWarningLogsEnabled = bInfoLogsEnabled = bTraceLogsEnabled = bDebugLogsEnabled = 0;
  const LogModeRow* row = &kLogModes[0];  // anything not in the table: error level
  for (const LogModeRow& r : kLogModes)
    if (r.first == first) row = &r;
  tLog.ucLogMode = row->mode;
  if (row->flag) *row->flag = 1;
  return tLog.ucLogMode;
}

int KVL_SetIniFileLogMode(const char* logFileName, const char* iniFileName) {
  tLog = LogSettings{};
  bErrorLogsEnabled = bWarningLogsEnabled = bInfoLogsEnabled = bTraceLogsEnabled = bDebugLogsEnabled = 0;
  if (logFileName) pKvlUtilsLogFile = logFileName;

  char value[512];
  if (read_log_key(iniFileName, "LogFilePath", value) < 0)
    std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", KVL_LOG_FOLDER);
  else
    std::snprintf(tLog.strLogFilePath, sizeof tLog.strLogFilePath, "%s", value);

  if (read_log_key(iniFileName, "LogFileName", value) < 0 || std::strlen(value) < 4)
    std::snprintf(tLog.strLogFileName, sizeof tLog.strLogFileName, "%s", pKvlUtilsLogFile);
  else
    std::snprintf(tLog.strLogFileName, sizeof tLog.strLogFileName, "%s", value);

  tLog.iLogFileMaxSize = KVL_DEFAULT_LOG_MAX_SIZE;
  if (read_log_key(iniFileName, "LogFileMaxSize", value) >= 0) {
    long n = std::strtol(value, nullptr, 10);  // atoi's reading, saturated instead of undefined
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    if (n >= 1) tLog.iLogFileMaxSize = static_cast<int>(n);
  }

  const int rc = read_log_key(iniFileName, "LogMode", value);
  if (rc < 0) {
    tLog.ucLogMode = 1;
    bErrorLogsEnabled = 1;
    return rc;
  }
  return KVL_ApplyLogMode(value[0]);
}
