// SPDX-License-Identifier: MIT
// The library as tolvex-cli loads it: by path at run time, as a point-of-sale program does, or
// the core linked into tolvex-cli itself; its exports by name, and calls to them.
#pragma once

#include <string>
#include <vector>

#include <tolvex.h>

#include "../common/export_table.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// An export: its name, its arguments' kinds ('i' a 32-bit integer, 's' a text) and names, and
// its address in the core linked into this program.
using ExportInfo = tolvex_tools::Export;

// The export named `name`; null when `name` is none of them.
const ExportInfo* find_export(const char* name);

// One argument as the export receives it.
struct Arg {
  int i = 0;
  std::string s;
  bool null_text = false;
  const char* text() const { return null_text ? nullptr : s.c_str(); }
};

// Calls `fn`, the export `e` of the core or of a loaded library, with the arguments `a` (one for
// each of its parameters).
char* invoke(const ExportInfo& e, void* fn, const std::vector<Arg>& a);

// The loaded library, closed when the program ends.
class Library {
 public:
  bool open(const char* path) {
    if (std::strcmp(path, "-") == 0) {
      core_ = true;
      return true;
    }
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
    if (!handle_) error_ = "error " + std::to_string(GetLastError());
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error_ = dlerror();
#endif
    return handle_ != nullptr;
  }
  // Why the last open failed, as the system says it.
  const std::string& error() const { return error_; }
  ~Library() {
#if defined(_WIN32)
    if (handle_) FreeLibrary(handle_);
#else
    if (handle_) dlclose(handle_);
#endif
  }
  bool core() const { return core_; }
  void* symbol(const ExportInfo& e) const {
    if (core_) return e.core;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(handle_, e.name));
#else
    return dlsym(handle_, e.name);
#endif
  }

 private:
  bool core_ = false;
  std::string error_;
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

// The library next to this program (TOLVEX.dll or libtolvex.so in the program's folder); on
// Linux, when there is none, "libtolvex.so.2" for the system's search (an installed tolvex-cli).
std::string library_next_to_program();
