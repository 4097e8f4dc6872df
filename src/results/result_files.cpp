// SPDX-License-Identifier: MIT
// The .sat result files of sales and cancellations, and the sweep of old protocol logs in "Log".
#include "results/result_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/errors.h"
#include "api/state.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {

const char* const kSweepFolder = "Log";
const char* const kSweepPattern = "Log/*.txt";
constexpr int kSweepKeep = 9;
constexpr size_t kPathSize = 1024;

struct FindCloser {
  void operator()(PlatFind* f) const { plat_find_close(f); }
};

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

// The protocol log the library writes, today's or the one it opened last, is never swept away:
// the frames of the exchanges still to come go into it.
bool is_live_protocol_log(const char* name) {
  PlatTime t;
  plat_local_now(&t);
  char today[64];
  std::snprintf(today, sizeof today, "%04d%02d%02d_SAT_ProtocolLog.txt", t.year, t.month, t.day);
  if (std::strcmp(name, today) == 0) return true;
  const char* open = gl_tSat.strSatProtLogFileName;
  const char* base = std::strrchr(open, PLAT_PATH_SEP);
  base = base ? base + 1 : open;
  return base[0] != '\0' && std::strcmp(name, base) == 0;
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

int GetFiles() {
  char name[kPathSize];
  std::unique_ptr<PlatFind, FindCloser> find(plat_find_first(kSweepPattern, name, sizeof name));
  if (!find) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win: rc[%06d]WR:SAT_API_ERR_WIN_FILE_NOT_FOUND\n",
                 TRACE_AT, SAT_API_ERR_WIN_FILE_NOT_FOUND);
    return SAT_API_ERR_WIN_FILE_NOT_FOUND;
  }
  int count = 1;
  while (plat_find_next(find.get(), name, sizeof name)) ++count;
  find.reset();

  if (count > kSweepKeep) {
    // The first entry that no process writes goes: a log another process holds open (under its
    // day's name, or under the backup name its size control moved it to) keeps its next frames.
    std::unique_ptr<PlatFind, FindCloser> again(plat_find_first(kSweepPattern, name, sizeof name));
    for (bool found = again != nullptr; found; found = plat_find_next(again.get(), name, sizeof name)) {
      if (is_live_protocol_log(name)) continue;
      char path[kPathSize * 2];
      std::snprintf(path, sizeof path, "%s/%s", kSweepFolder, name);
      if (plat_remove_unused(path) != PLAT_REMOVE_IN_USE) break;
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: rc[%06d]WR:File In Use[%s]Kept\n", TRACE_AT, 0,
                   path);
    }
  }
  return count;
}
