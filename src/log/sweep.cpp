// SPDX-License-Identifier: MIT
#include "log/sweep.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "log/protocol_log.h"
#include "platform/platform.h"
#include "state/errors.h"
#include "state/state.h"

namespace {

const char* const kSweepFolder = KVL_LOG_FOLDER;
const char* const kSweepPattern = KVL_LOG_FOLDER "/*.txt";
constexpr int kSweepKeep = 9;
constexpr size_t kPathSize = 1024;

struct FindCloser {
  void operator()(PlatFind* f) const { plat_find_close(f); }
};

// The protocol log the library writes, today's or the one it opened last, is never swept away:
// the frames of the exchanges still to come go into it.
bool is_live_protocol_log(const char* name) {
  PlatTime t;
  plat_local_now(&t);
  char today[64];
  protocol_log_day_name(t, today, sizeof today);
  if (std::strcmp(name, today) == 0) return true;
  const char* open = gl_tSat.strSatProtLogFileName;
  const char* base = std::strrchr(open, PLAT_PATH_SEP);
  base = base ? base + 1 : open;
  return base[0] != '\0' && std::strcmp(name, base) == 0;
}

}  // namespace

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
