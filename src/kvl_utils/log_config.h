// SPDX-License-Identifier: MIT
// The log settings: the [LOG] section of SAT.ini turned into tLog and the level flags.
#pragma once

struct LogSettings {
  int iLogFileMaxSize;       // size limit of the log files in bytes
  unsigned char ucLogMode;   // level mask of the mode: 0 (disabled), 1, 3, 7, 15 or 31
  char strLogFilePath[512];  // folder of the trace log and of the protocol log
  char strLogFileName[512];  // trace file that the size control examines
};

extern LogSettings tLog;

// The log folder when LogFilePath is empty, and the folder the protocol logs are swept from
// (relative to the program's folder).
#define KVL_LOG_FOLDER "Log"

// The built-in size limit, when LogFileMaxSize is missing or below 1.
constexpr int KVL_DEFAULT_LOG_MAX_SIZE = 800000;

// Applies the LogMode table for a value's first character: sets ucLogMode and its one level flag
// (clearing the others); anything not in the table is error level. Returns ucLogMode.
int KVL_ApplyLogMode(char first);

// Rebuilds tLog and the level flags from section "LOG" of `iniFileName`; points
// pKvlUtilsLogFile at `logFileName` when that is not null. Returns ucLogMode, or the INI
// reader's negative result when LogMode cannot be read (error-level logging is then in force).
int KVL_SetIniFileLogMode(const char* logFileName, const char* iniFileName);
