// SPDX-License-Identifier: MIT
// The .sat result files of sales and cancellations.
#include "results/result_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "state/errors.h"
#include "state/state.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPathSize = 1024;

// The result folder configured for this platform: PathLinux where paths are POSIX ones,
// PathWindows on Windows.
const char* configured_target() {
  return PLAT_PATH_FAMILY == PLAT_PATHS_WINDOWS ? gl_tSat.strPathWindows : gl_tSat.strPathLinux;
}

// The level-1 line of a result file that was not written whole: what failed, the file's path and
// the system's error with its text.
void trace_not_saved(int line, const char* what, const char* path, uint32_t error) {
  char text[256];
  size_t n = plat_error_text(error, text, sizeof text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
               "[%04d] [%s] [%s]Win: rc[%06d]ER:Result File %s[%s]\n\t LastError[%lu] %s\n", line, __FILE__,
               "write_operation_result", SAT_API_ERR_WIN_FILE_NOT_FOUND, what, path, static_cast<unsigned long>(error),
               text);
}

}  // namespace

void write_operation_result(const char* buffer, int session, int length, const char* prefix) {
  if (gl_tSat.bVorbanexoEnabled == 0) return;
  if (!buffer || !prefix) return;

  char strTmpFolderPath[kPathSize / 2] = {0};
  const int rc = plat_common_appdata(strTmpFolderPath, sizeof strTmpFolderPath);
  if (rc != 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win: rc[%04dd]ER Function:SHGetFolderPath:Fail\n\t      path[%s]\n", TRACE_AT, rc,
                 strTmpFolderPath);
    return;
  }
  PlatTime now;
  plat_local_now(&now);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: strTmpFolderPath[%05d:%s]\n", TRACE_AT,
               static_cast<int>(std::strlen(strTmpFolderPath)), strTmpFolderPath);

  char strFinalFile[kPathSize];
  std::snprintf(strFinalFile, sizeof strFinalFile, "%s%02d%02d%02d%02d-%02d-1.sat", prefix, now.day, now.hour,
                now.minute, now.second, session);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: strFinalFile[%05d:%s]\n", TRACE_AT,
               static_cast<int>(std::strlen(strFinalFile)), strFinalFile);

  const char sep = PLAT_PATH_SEP;
  char strTarget[kPathSize];
  const char* configured = configured_target();
  if (configured[0] != '\0')
    std::snprintf(strTarget, sizeof strTarget, "%s", configured);
  else
    std::snprintf(strTarget, sizeof strTarget, "%s%cVorbanexo%cCupons%cNew", strTmpFolderPath, sep, sep, sep);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s] rc[%06d]Win:OK \n\t<Operation><DHMS-<Session>.sat\n\tstrTarget[%s]\n", TRACE_AT, 0,
               strTarget);
  char strFullPath[kPathSize];
  const int n = std::snprintf(strFullPath, sizeof strFullPath, "%s%c%s", strTarget, sep, strFinalFile);
  if (KVL_Exist(strTarget) != 1) {
    trace_not_saved(__LINE__, "Folder Not Found", strFullPath, PLAT_ERROR_PATH_NOT_FOUND);
    return;
  }
  char strTmpTimeStamp[64];
  std::snprintf(strTmpTimeStamp, sizeof strTmpTimeStamp, "%02d/%02d/%04d %02d:%02d:%02d", now.day, now.month, now.year,
                now.hour, now.minute, now.second);

  // The text goes whole into a temporary file beside the final one, whose name the management
  // program does not collect, and is then moved onto the final name in one step. A path that
  // did not fit is not opened: the cut name would be another file.
  char strTmpFile[kPathSize];
  const bool fits = n >= 0 && static_cast<size_t>(n) < sizeof strFullPath &&
                    KVL_TempNameBeside(strFullPath, strTmpFile, sizeof strTmpFile);
  const int step = fits ? plat_file_write_new(strTmpFile, buffer, length > 0 ? static_cast<size_t>(length) : 0, true)
                        : PLAT_WRITE_CREATE;
  const uint32_t error = fits ? plat_last_error() : PLAT_ERROR_INVALID_PARAMETER;
  if (step == PLAT_WRITE_CREATE) {
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_INF,
        "[%04d] [%s] [%s]Win: rc[%06d]ER:Timestamp Not Saved on File[%s]\n\t          [DD/MM/YYYY HH:MM:SS]\n\t "
        "strTmpTimeStamp[%s]\n",
        TRACE_AT, 0, strFullPath, strTmpTimeStamp);
    trace_not_saved(__LINE__, "Not Created", strFullPath, error);
    return;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win: rc[%06d]OK:\n\tSaved File[%s]\n\t          [DD/MM/YYYY HH:MM:SS]\n\t "
               "strTmpTimeStamp[%s]\n",
               TRACE_AT, 0, strFullPath, strTmpTimeStamp);
  if (step != PLAT_WRITE_OK) {
    trace_not_saved(__LINE__,
                    step == PLAT_WRITE_WRITE   ? "Write Failed"
                    : step == PLAT_WRITE_FLUSH ? "Flush Failed"
                                               : "Close Failed",
                    strFullPath, error);
    return;
  }
  if (!plat_rename_replace(strTmpFile, strFullPath)) {
    const uint32_t moveError = plat_last_error();
    plat_remove(strTmpFile);
    trace_not_saved(__LINE__, "Move Failed", strFullPath, moveError);
  }
}
