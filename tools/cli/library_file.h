// SPDX-License-Identifier: MIT
// What a library file says about itself, read from the file without loading it: its format and
// word size (PE or ELF headers), its exported functions, its Windows version resource, and the
// identification line that TOLVEX builds carry ("@(#)TOLVEX DLL Ver. ... Bits[..] Call[..]").
#pragma once

#include <string>
#include <vector>

struct LibraryFile {
  enum Format { Unknown, Pe, Elf } format = Unknown;
  int bits = 0;                      // 32 or 64 from the headers; 0 when unknown
  std::vector<std::string> exports;  // exported function names
  std::string file_description;      // version resource (PE only); empty when absent
  std::string file_version;
  std::string original_filename;
  std::string ident;       // the identification line without "@(#)"; empty when absent
  std::string version;     // from the identification line: "TOLVEX DLL Ver. 02.00 - 23-JUL-2020"
  std::string build;       // "Mmm dd yyyy-hh:mm:ss"
  std::string ident_bits;  // "32" / "64"
  std::string convention;  // "stdcall", "cdecl" or "x64"
};

// Reads `path`. False with `error` set when the file cannot be read or is neither PE nor ELF.
bool read_library_file(const char* path, LibraryFile* out, std::string* error);
