// The reader of SAT.ini: the value of one item of one section, by plain text matching.
#pragma once

#include <cstddef>

enum : int {
  INI_FILE_ERR_INVALID_PARAM = -300,
  INI_FILE_ERR_NOT_FOUND = -301,
  INI_FILE_ERR_OPEN = -302,
  INI_FILE_ERR_SESSION_NOT_FOUND = -304,
  INI_FILE_ERR_ITEM_NOT_FOUND = -305,
};

// Longest section name (the header "[name]" fills a 256-character work area) and item name.
constexpr size_t INI_MAX_SECTION_NAME = 253;
constexpr size_t INI_MAX_ITEM_NAME = 255;

// Reads `pItem` of section `pSession` of the file `pIniFileName` into `pRetValue`, a buffer of
// `valueSize` bytes. The section is the first occurrence of "[section]" anywhere in the text; the
// item is the first place after it, before the next "[", where the text begins with the item name.
// The value runs to the line end with every space and "=" dropped; a value longer than the buffer
// is cut to valueSize - 1 characters (with a warning record). Returns 0 or a negative code.
// Names longer than the work area are refused as invalid.
int KVL_GetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, char* pRetValue,
                        size_t valueSize);

// The same, for a caller's character array: its size bounds the value.
template <size_t N>
inline int KVL_GetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, char (&value)[N]) {
  return KVL_GetIniFileValue(pIniFileName, pSession, pItem, value, N);
}
