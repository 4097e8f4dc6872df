// SPDX-License-Identifier: MIT
// The reader of SAT.ini: the value of one item of one section, by plain text matching.
#pragma once

#include <cstddef>

#include "kvl_utils/file_helpers.h"
#include "kvl_utils/kvl_errors.h"

// Longest section name (the header "[name]" fills a 256-character work area) and item name.
constexpr size_t INI_MAX_SECTION_NAME = 253;
constexpr size_t INI_MAX_ITEM_NAME = 255;

// Reads `pItem` of section `pSession` of the file `pIniFileName` into `pRetValue`, a buffer of
// `valueSize` bytes. The section is the first occurrence of "[section]" anywhere in the text; the
// item is the first place after it, before the next "[", where the text begins with the item name.
// The value runs to the line end with every space and "=" dropped; a value longer than the buffer
// is cut to valueSize - 1 characters (with a warning record). Returns 0 or a negative code.
// Names longer than the work area are refused as invalid. `quiet` (KVL_QUIET_MISSING_FILE,
// KVL_QUIET_MISSING_ITEM, KVL_QUIET_MISSING_SECTION) leaves a missing file's warning, a missing
// item's line, or a missing section's (and a missing or empty file's) line out of the trace.
int KVL_GetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, char* pRetValue,
                        size_t valueSize, KvlQuiet quiet = KVL_TRACE_ALL);

// The same, for a caller's character array: its size bounds the value.
template <size_t N>
inline int KVL_GetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, char (&value)[N],
                               KvlQuiet quiet = KVL_TRACE_ALL) {
  return KVL_GetIniFileValue(pIniFileName, pSession, pItem, value, N, quiet);
}
