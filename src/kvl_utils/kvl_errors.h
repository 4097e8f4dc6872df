// SPDX-License-Identifier: MIT
// Every result code of the utility helpers, with its name: the INI reader and writer, the CNPJ
// and CPF checks and the Base64 codec.
#pragma once

// ------------------------------------------------------------------ INI reader
enum : int {
  INI_FILE_ERR_INVALID_PARAM = -300,      // an argument is null, or a name too long for the work area
  INI_FILE_ERR_NOT_FOUND = -301,          // the file does not exist or is empty (writer: cannot rewrite it)
  INI_FILE_ERR_OPEN = -302,               // no read buffer, or the file does not open for reading
  INI_FILE_ERR_SESSION_NOT_FOUND = -304,  // the section header does not occur in the file
  INI_FILE_ERR_ITEM_NOT_FOUND = -305,     // the item does not occur in its section
};

// ------------------------------------------------------------------ INI writer
enum : int {
  INI_FILE_VALUE_UNCHANGED = 0,    // the item already holds the value; nothing written
  INI_FILE_SECTION_ONLY = 2,       // only a section was concerned (created with its header alone, or present)
  INI_FILE_CREATED_WITH_ITEM = 4,  // a new file or section was written with the item line
  INI_FILE_ITEM_REWRITTEN = 5,     // the item's line got the new value, or was blanked
  INI_FILE_ITEM_ADDED = 7,         // the item line was added to its section
  INI_FILE_ITEM_NO_VALUE = 8,      // item without value: new section with a "-" line, or nothing added
  INI_FILE_ERR_CREATE = -401,      // the file cannot be created or read, or no memory for its text
};

// ------------------------------------------------------------------ CNPJ and CPF (0: correct)
enum : int {
  KVL_CNPJ_ERR_NULL = -3001,      // no text
  KVL_CNPJ_ERR_FORMATED = -3002,  // printed form (18 characters) with a foreign character or not 14 digits
  KVL_CNPJ_ERR_NUMERIC = -3003,   // bare form (14 characters) with a non-digit
  KVL_CNPJ_ERR_TOO_SHORT = -3004,
  KVL_CNPJ_ERR_TOO_BIG = -3005,
  KVL_TAXID_ERR_CHECK_DIGIT = -3007,  // CNPJ and CPF: the check digits do not match
  KVL_CPF_ERR_NULL = -3011,
  KVL_CPF_ERR_FORMATED = -3012,  // printed form (14 characters) with a foreign character or over 11 digits
  KVL_CPF_ERR_NUMERIC = -3013,   // bare form (11 characters) with a non-digit
  KVL_CPF_ERR_TOO_SHORT = -3014,
  KVL_CPF_ERR_TOO_BIG = -3015,
  KVL_CPF_ERR_DIGITS = -3017,  // the digit computation did not get exactly 11 digits
};

// ------------------------------------------------------------------ Base64
enum : int {
  KVL_B64_ERR_ENCODE = -1,       // encoder: nothing to encode, or no place for the result
  KVL_B64_ERR_PARAM = -101,      // decoder: no input, output or length
  KVL_B64_ERR_TABLE = -103,      // decoder: the decode table could not be allocated
  KVL_B64_ERR_TABLE_ALLOC = -1,  // KVL_Base64DecTblAlloc: no memory for the table
};
