// SPDX-License-Identifier: MIT
#include "kvl_utils/file_helpers.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {
// A folder by its type bits: the directory bit alone also appears in the types of block devices
// and sockets, which are no folders.
bool is_dir(const PlatStat& st) { return (st.mode & PLAT_S_IFMT) == PLAT_S_IFDIR; }
}  // namespace

int KVL_GetFileSize(const char* fileName) {
  if (!fileName) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN, "[%04d] [%s] [%s] rc[%06d]WR: pFileName=NULL\n", TRACE_AT, -1);
    return -1;
  }
  PlatStat st;
  if (!plat_stat(fileName, &st)) return -1;
  if ((st.mode & PLAT_S_IFMT) == PLAT_S_IFDIR) return 0;
  // Sizes are signed 32-bit counts; a larger file reads as the largest count.
  return st.size > INT_MAX ? INT_MAX : static_cast<int>(st.size);
}

int KVL_Exist(const char* path) {
  if (!path) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%06d]ER: pDirFileName=NULL Invalid Parameter!!!\n",
                 __LINE__, __func__, -1);
    return -1;
  }
  PlatStat st;
  if (!plat_stat(path, &st)) {
    if (std::strcmp(path, KVL_LOG_FOLDER) != 0)
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
                   "[%04d] %s  rc[%06d]WR:  pDirFileName[%s] Not Found!!! force return 0\n", __LINE__, __func__, -1,
                   path);
    return 0;
  }
  const unsigned type = st.mode & PLAT_S_IFMT;
  const unsigned mode = st.mode;
  const unsigned mask = PLAT_S_IFMT;
  switch (type) {
    case PLAT_S_IFDIR:
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_INF,
                   "[%04d] %s  rc[%06d]OK:S_IFDIR is directory         st_mode[%08Xh] & S_IFMT[%08Xh] return 1\n",
                   __LINE__, __func__, static_cast<int>(type), mode, mask);
      return 1;
    case PLAT_S_IFREG:
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s  rc[%06d]ER:S_IFREG is regular file     st_mode[%08Xh] & S_IFMT[%08Xh] return 2\n",
                   __LINE__, __func__, static_cast<int>(type), mode, mask);
      return 2;
    case PLAT_S_IFCHR:
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s  rc[%06d]ER:S_IFCHR is character device  st_mode[%08Xh] & S_IFMT[%08Xh]\n", __LINE__,
                   __func__, static_cast<int>(type), mode, mask);
      return static_cast<int>(type);
    case PLAT_S_IFIFO:
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s  rc[%06d]ER:S_IFCHR is  FIFO/pipe        st_mode[%08Xh] & S_IFMT[%08Xh]\n", __LINE__,
                   __func__, static_cast<int>(type), mode, mask);
      return static_cast<int>(type);
    default:
      TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                   "[%04d] %s  rc[%06d]ER:S_UNKNW is Unknown?         st_mode[%08Xh] & S_IFMT[%08Xh]\n", __LINE__,
                   __func__, static_cast<int>(type), mode, mask);
      return static_cast<int>(type);
  }
}

int KVL_FileExist(const char* fileName, KvlQuiet quiet) {
  if (!fileName) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d]ER pFileName[null]\n", __LINE__, __func__, -1);
    return -1;
  }
  int rc = KVL_GetFileSize(fileName);
  if (rc < 0 && !kvl_quiet(quiet, KVL_QUIET_MISSING_FILE))
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN, "[%04d] %s rc[%06d]WR pFileName[%s] NOT FOUND!!\n", __LINE__,
                 __func__, rc, fileName);
  return rc;
}

int KVL_CreateDir(const char* path) {
  if (!path) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%06d] Fail: pDirName=NULL\n", __LINE__, __func__, -1);
    return -1;
  }
  PlatStat st;
  if (plat_stat(path, &st) && is_dir(st)) return 1;
  plat_mkdir(path);  // judged by the status query below, not by its own result
  if (!plat_stat(path, &st)) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s rc[%06d] pDirName[%s] Not Created!\n", __LINE__, __func__,
                 -5, path);
    return -5;
  }
  if (is_dir(st)) return 2;
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
               "[%04d] %s rc[%06d] pDirName[%s] Not Created s.st_mode[%08Xh] And S_IFDIR[%08Xh] == 1\n", __LINE__,
               __func__, -4, path, static_cast<unsigned>(st.mode), static_cast<unsigned>(PLAT_S_IFDIR));
  return -4;
}

bool KVL_TempNameBeside(const char* path, char* out, size_t size) {
  static std::atomic<unsigned> counter{0};
  if (!path || !out || size == 0) return false;
  const int n = std::snprintf(out, size, "%s.~%08X%04X.tmp", path, static_cast<unsigned>(GetCurrentMilliTime()),
                              counter.fetch_add(1) & 0xFFFFu);
  return n > 0 && static_cast<size_t>(n) < size;
}

FILE* KVL_OpenWriteFile(const char* path, PlatWrite how) {
  FILE* f = plat_file_open_write(path, how);
  if (!f && plat_last_error() == PLAT_ERROR_CANT_ACCESS_FILE)
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s  rc[%06d]ER:  pFileName[%s] Not a Regular File, Nothing Written!!!\n", __LINE__, __func__,
                 -1, path);
  return f;
}
