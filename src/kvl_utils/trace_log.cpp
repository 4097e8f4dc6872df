// SPDX-License-Identifier: MIT
#include "kvl_utils/trace_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kvl_utils/log_config.h"

const char* pApiLogFileName = "SAT_api.log";
const char* pLogKvlSatUtils = "SAT_api.log";
const char* pKvlUtilsLogFile = "kvl_utils.log";

int bErrorLogsEnabled = 0;
int bWarningLogsEnabled = 0;
int bInfoLogsEnabled = 0;
int bTraceLogsEnabled = 0;
int bDebugLogsEnabled = 0;

bool KVL_TraceLevelOn(int level) {
  return (bErrorLogsEnabled && (level & 1)) || (bWarningLogsEnabled && (level & 3)) ||
         (bInfoLogsEnabled && (level & 7)) || (bTraceLogsEnabled && (level & 15)) ||
         (bDebugLogsEnabled && (level & 31));
}

namespace {

// The configured folder is used when it is longer than one character and names a directory.
bool folder_usable(const char* folder) {
  PlatStat st;
  return std::strlen(folder) > 1 && plat_stat(folder, &st) && (st.mode & PLAT_S_IFMT) == PLAT_S_IFDIR;
}

// A folder that names its own root (a drive colon, or a leading separator) is taken as it is;
// any other folder is relative to the current directory.
bool folder_is_rooted(const char* folder) {
  return std::strchr(folder, ':') != nullptr || folder[0] == '/' || folder[0] == '\\';
}
}  // namespace

const char* KVL_LevelTag(int level) {
  switch (level) {
    case LOG_LEVEL_ERR:
      return "ERR";
    case LOG_LEVEL_WRN:
      return "WRN";
    case LOG_LEVEL_INF:
      return "INF";
    case LOG_LEVEL_TRC:
      return "TRC";
    case LOG_LEVEL_JNI:
      return "JNI";
    case LOG_LEVEL_DBG:
      return "DBG";
    default:
      return "Unk";
  }
}

bool KVL_TraceFilePath(const PlatTime& t, const char* name, char* out, size_t size) {
  const char* folder = tLog.strLogFilePath;
  const char sep = PLAT_PATH_SEP;
  int n;
  if (folder_usable(folder)) {
    if (folder_is_rooted(folder))
      n = std::snprintf(out, size, "%s%c%04d%02d%02d_%s", folder, sep, t.year, t.month, t.day, name);
    else
      n = std::snprintf(out, size, ".%c%s%c%04d%02d%02d_%s", sep, folder, sep, t.year, t.month, t.day, name);
  } else {
    n = std::snprintf(out, size, "%04d%02d%02d_%s", t.year, t.month, t.day, name);
  }
  return n >= 0 && static_cast<size_t>(n) < size;
}

int TraceFileLog(const char* logFileName, int level, const char* format, ...) {
  PlatTime t;
  plat_utc_now(&t);
  if (!KVL_TraceLevelOn(level) || !logFileName || !format) return 0;

  int hour = t.hour >= 3 ? t.hour - 3 : t.hour + 21;
  char path[2048];
  if (!KVL_TraceFilePath(t, logFileName, path, sizeof path)) return 0;

  // Writing the record must not change what the caller reads from the system's last error next.
  const uint32_t last_error = plat_last_error();
  // A record that fits the buffer goes out with one open, write and close; a longer one is
  // streamed into the file.
  char record[4096];
  const int head = std::snprintf(record, sizeof record, "[%02d:%02d:%02d.%03d]%s ", hour, t.minute, t.second,
                                 t.millisecond, KVL_LevelTag(level));
  if (head < 0) {
    plat_set_last_error(last_error);
    return 0;
  }
  va_list ap;
  va_start(ap, format);
  const int body = std::vsnprintf(record + head, sizeof record - static_cast<size_t>(head), format, ap);
  va_end(ap);
  const size_t size = static_cast<size_t>(head) + static_cast<size_t>(body < 0 ? 0 : body);
  if (body >= 0 && size < sizeof record) {
    plat_append_text(path, record, size);
    plat_set_last_error(last_error);
    return 0;
  }
  FILE* f = plat_file_open_write(path, PlatWrite::Append);
  if (!f) {
    plat_set_last_error(last_error);
    return 0;
  }
  std::fwrite(record, 1, static_cast<size_t>(head), f);
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fflush(f);
  std::fclose(f);
  plat_set_last_error(last_error);
  return 0;
}

uint32_t GetCurrentMilliTime() {
  PlatTime t;
  plat_utc_now(&t);
  return static_cast<uint32_t>(t.day) * 86400000u + static_cast<uint32_t>(t.hour) * 3600000u +
         static_cast<uint32_t>(t.minute) * 60000u + static_cast<uint32_t>(t.second) * 1000u +
         static_cast<uint32_t>(t.millisecond);
}
