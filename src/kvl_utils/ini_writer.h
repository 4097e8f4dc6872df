// SPDX-License-Identifier: MIT
// The writer of INI files: sets, adds or blanks one item, or adds a section, by the same plain text
// matching as the reader (section: first "[name]" in the text; item: first place after the header,
// before the next "[", where the text begins with the item name).
#pragma once

#include "kvl_utils/ini_reader.h"

// Longest value the writer takes (its 256-character value area). Longer section, item or value
// texts are refused with INI_FILE_ERR_INVALID_PARAM and the file is not touched.
constexpr size_t INI_MAX_VALUE = 255;

// Sets `pItem` of section `pSession` in file `pIniFileName` to `pNewValue`. A missing file or
// section is created; a missing item is added to its section; a present item gets the new value
// (a shorter one padded with spaces so the line keeps its length); with no value (null or empty)
// the item's line is blanked with spaces. With no item only the section is made sure of.
// An existing file is replaced whole, through a temporary file in the same folder, so an edit that
// fails leaves the file exactly as it was. Returns 0, 2, 4, 5, 7, 8, -300, -301 or -401 (above).
int KVL_SetIniFileValue(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue);

// KVL_SetIniFileValue with the same four arguments.
int KVL_SetIniFileItemValue(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue);
int KVL_AddIniFileItem(const char* pIniFileName, const char* pSession, const char* pItem, const char* pNewValue);
// KVL_SetIniFileValue with no item and no value: makes sure the section exists (result 2).
int KVL_AddIniFileSection(const char* pIniFileName, const char* pSession);
// The same as KVL_AddIniFileSection: sections are never removed.
int KVL_DelIniFileSection(const char* pIniFileName, const char* pSession);
// KVL_SetIniFileValue with no value: blanks the item's line (result 5).
int KVL_DelIniFileItem(const char* pIniFileName, const char* pSession, const char* pItem);
