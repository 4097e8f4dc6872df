// The .sat result files of sales and cancellations, and the sweep of old protocol logs in "Log".
#include "results/result_files.h"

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

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct FindCloser {
  void operator()(PlatFind* f) const { plat_find_close(f); }
};

// The result folder configured for this platform: PathLinux where paths are POSIX ones,
// PathWindows on Windows.
const char* configured_target() {
  return PLAT_PATH_FAMILY == PLAT_PATHS_WINDOWS ? gl_tSat.strPathWindows : gl_tSat.strPathLinux;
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
  if (KVL_Exist(strTarget) != 1) return;

  char strFullPath[kPathSize];
  const int n = std::snprintf(strFullPath, sizeof strFullPath, "%s%c%s", strTarget, sep, strFinalFile);
  char strTmpTimeStamp[64];
  std::snprintf(strTmpTimeStamp, sizeof strTmpTimeStamp, "%02d/%02d/%04d %02d:%02d:%02d", now.day, now.month, now.year,
                now.hour, now.minute, now.second);

  // A path that did not fit is not opened: the cut name would be another file.
  std::unique_ptr<FILE, FileCloser> file(
      (n >= 0 && static_cast<size_t>(n) < sizeof strFullPath) ? std::fopen(strFullPath, "w") : nullptr);
  if (!file) {
    TraceFileLog(
        pApiLogFileName, LOG_LEVEL_INF,
        "[%04d] [%s] [%s]Win: rc[%06d]ER:Timestamp Not Saved on File[%s]\n\t          [DD/MM/YYYY HH:MM:SS]\n\t "
        "strTmpTimeStamp[%s]\n",
        TRACE_AT, 0, strFullPath, strTmpTimeStamp);
    return;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win: rc[%06d]OK:\n\tSaved File[%s]\n\t          [DD/MM/YYYY HH:MM:SS]\n\t "
               "strTmpTimeStamp[%s]\n",
               TRACE_AT, 0, strFullPath, strTmpTimeStamp);
  if (length > 0) std::fwrite(buffer, 1, static_cast<size_t>(length), file.get());
  std::fflush(file.get());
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
    std::unique_ptr<PlatFind, FindCloser> again(plat_find_first(kSweepPattern, name, sizeof name));
    if (again) {
      char path[kPathSize * 2];
      std::snprintf(path, sizeof path, "%s/%s", kSweepFolder, name);
      plat_remove(path);
    }
  }
  return count;
}
