// SPDX-License-Identifier: MIT
// The library state record and its lazy start-up: the first call builds it, every later call
// runs the log size controls and reloads SAT.ini when its modification time changed.
#include "api/startup.h"
#include "state/state.h"

#include <cstring>

#include "config/config.h"
#include "log/log_size.h"
#include "config/sat_ini.h"
#include "kvl_utils/file_helpers.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "log/trace_size.h"
#include "platform/platform.h"

namespace {

const char* const kIniFileName = SAT_INI_FILE_NAME;

// The modification time of SAT.ini in whole seconds, as the record keeps it; false when the file
// has no status (it is gone).
bool ini_mtime(int32_t* mtime) {
  PlatStat st;
  if (!plat_stat(kIniFileName, &st)) return false;
  *mtime = static_cast<int32_t>(st.mtime);
  return true;
}

// Later call: the size controls, then a reload when SAT.ini's modification time changed.
void refresh() {
  TraleFileLogSzCtl();
  LogSATProtocolSzCtl();
  int32_t mtime = 0;
  if (ini_mtime(&mtime) && mtime != gl_tSat.tSatIniMTime) {
    UpdateTolvexConfiguration();
    KVL_SetIniFileLogMode(pApiLogFileName, kIniFileName);
    gl_tSat.tSatIniMTime = mtime;
  }
}

// First call: builds the record from SAT.ini (writing the default file when it is missing).
void initialise() {
  std::memset(&gl_tSat, 0, sizeof gl_tSat);
  if (KVL_FileExist(kIniFileName, KVL_QUIET_MISSING_FILE) < 0) {
    const int rc = CreateFile_TolvexIni();
    if (rc < 0)
      TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]--- rc[%06d]ER ConfigFile[%s]NotCreated!!!\n",
                   TRACE_IN("init_global_sat_struct"), rc, kIniFileName);
    else
      TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]--- rc[%06d]OK ConfigFile[%s]Created!!!\n",
                   TRACE_IN("init_global_sat_struct"), rc, kIniFileName);
  }
  const int log_rc = KVL_SetIniFileLogMode(pApiLogFileName, kIniFileName);
  UpdateTolvexConfiguration();
  if (log_rc < 0)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]--- rc[%06d]ER ConfigFile[%s]\n",
                 TRACE_IN("init_global_sat_struct"), log_rc, kIniFileName);
  else
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]--- Sat Struct Initialized!!\n\t   Version[%s - %s]\n\t BuildDate[%s]\n\t   This "
                 "Is[%02d Bits] Platform\n",
                 TRACE_IN("init_global_sat_struct"), TOLVEX_VERSION_TEXT, TOLVEX_VERSION_DATE, TOLVEX_BUILD_STAMP,
                 TOLVEX_PLATFORM_BITS);
  KVL_SetIniFileLogMode(pApiLogFileName, kIniFileName);
  int32_t mtime = 0;
  if (ini_mtime(&mtime)) gl_tSat.tSatIniMTime = mtime;
  UpdateTolvexConfiguration();
  gl_tSat.ucStartMarker = SAT_START_MARKER;
  gl_tSat.ucEndMarker = SAT_END_MARKER;
}

}  // namespace

int init_global_sat_struct() {
  if (sat_state_initialised()) {
    refresh();
    return 1;
  }
  initialise();
  return 0;
}
