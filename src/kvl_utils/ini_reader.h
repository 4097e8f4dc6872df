// SPDX-License-Identifier: MIT
// The reader of SAT.ini: the value of one item of one section, by plain text matching.
#pragma once

#include <cstddef>
#include <memory>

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

// While one lives, the lookups of `file` on this thread share one reading of it: the first lookup
// that reads the file whole keeps its text, and the later ones look up in that text, with the same
// results and trace lines as a reading of their own. For the lookups one step makes together (the
// choice of the port reads two keys of SAT.ini), never across calls: an edit of the file between
// two calls is always seen. A failed reading is not kept (the next lookup tries on its own).
class KvlIniReadOnce {
 public:
  explicit KvlIniReadOnce(const char* file);
  ~KvlIniReadOnce();
  KvlIniReadOnce(const KvlIniReadOnce&) = delete;
  KvlIniReadOnce& operator=(const KvlIniReadOnce&) = delete;

 private:
  KvlIniReadOnce* outer_;
  const char* file_;
  std::unique_ptr<char[]> text_;  // the kept text, once a lookup has read the file
  friend struct KvlIniReadOnceAccess;
};
