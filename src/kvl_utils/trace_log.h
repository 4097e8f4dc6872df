// SPDX-License-Identifier: MIT
// src/kvl_utils: the utility helpers: trace log and its levels and size control, INI reader and
// writer, file helpers, CNPJ/CPF validation, Base64.
//
// The trace log: one time-stamped, level-tagged record per call, appended to a daily file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

#if defined(__MINGW32__)
#define KVL_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define KVL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Levels: one bit each.
enum : int {
  LOG_LEVEL_ERR = 1,
  LOG_LEVEL_WRN = 2,
  LOG_LEVEL_INF = 4,
  LOG_LEVEL_TRC = 8,
  LOG_LEVEL_JNI = 16,
  LOG_LEVEL_DBG = 32,
};

// The bare file names the callers pass.
extern const char* pApiLogFileName;   // "SAT_api.log": the library core
extern const char* pLogKvlSatUtils;   // "SAT_api.log": the frame and answer helpers
extern const char* pKvlUtilsLogFile;  // "kvl_utils.log" until the log settings name the file

// The level flags (0 or 1); a record passes when its level shares a bit with the mask of a set
// flag: error 1, warning 3, info 7, trace 15, debug 31.
extern int bErrorLogsEnabled;
extern int bWarningLogsEnabled;
extern int bInfoLogsEnabled;
extern int bTraceLogsEnabled;
extern int bDebugLogsEnabled;

// True when a record of `level` passes the level gate, i.e. TraceFileLog would write it. Callers
// that compose a costly text check this first.
bool KVL_TraceLevelOn(int level);

// Appends one record: "[hh:mm:ss.mmm]TAG " and the caller's text, to the day's file of
// `logFileName`. Always returns 0. The text is written whole, whatever its length.
int TraceFileLog(const char* logFileName, int level, const char* format, ...) KVL_PRINTF(3, 4);

// Milliseconds since the start of the month (UTC): day * 86400000 + the time of day.
uint32_t GetCurrentMilliTime();

// The path of the day's trace file of `name` for the UTC time `utc`, as TraceFileLog forms it
// from the log folder setting. Returns false when the path does not fit `size`.
bool KVL_TraceFilePath(const PlatTime& utc, const char* name, char* out, size_t size);

// The tag of a level: "ERR", "WRN", "INF", "TRC", "JNI", "DBG", else "Unk".
const char* KVL_LevelTag(int level);

// The first arguments of a library reporting statement: line, file, function.
#define TRACE_AT __LINE__, __FILE__, __func__
// The same, from a helper that reports on behalf of the named library function.
#define TRACE_IN(function) __LINE__, __FILE__, function
