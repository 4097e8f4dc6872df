// SPDX-License-Identifier: MIT
// The default SAT.ini.
#pragma once

#include <cstddef>

#include "kvl_utils/ini_reader.h"

// The library's configuration file, in the host's current folder.
constexpr const char* SAT_INI_FILE_NAME = "SAT.ini";

// Reads one key of SAT.ini into `value` (the reader's result). A missing SAT.ini is normal (it is
// written at start-up), so the file check leaves it out of the trace.
inline int SAT_IniValue(const char* section, const char* item, char* value, size_t size,
                        KvlQuiet quiet = KVL_TRACE_ALL) {
  return KVL_GetIniFileValue(SAT_INI_FILE_NAME, section, item, value, size, quiet | KVL_QUIET_MISSING_FILE);
}
template <size_t N>
inline int SAT_IniValue(const char* section, const char* item, char (&value)[N], KvlQuiet quiet = KVL_TRACE_ALL) {
  return SAT_IniValue(section, item, value, N, quiet);
}

// Writes the default SAT.ini when it is missing or empty. Negative on failure, else the file's
// size.
int CreateFile_TolvexIni();
// The default file's text with LF line ends (text mode turns them into CR LF on Windows).
const char* TolvexIniDefaultText();
