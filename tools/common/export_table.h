// SPDX-License-Identifier: MIT
// The exports as the tools see them, made from the command catalogue: each one's name, argument
// kinds and names, catalogue row and address in the core linked into the tool, and a call of it
// through any address (the core's, or one found in a loaded library) with the arguments a tool
// has read.
#pragma once

#include <tolvex.h>

#include <cstddef>
#include <cstring>

#include "api/tool_interface.h"

namespace tolvex_tools {

// The most arguments an export takes.
constexpr size_t kMaxArgs = 6;

struct Export {
  const char* name;
  const char* kinds;             // one letter per argument: 'i' a 32-bit integer, 's' a text
  const char* params[kMaxArgs];  // the arguments' names, as the SAT function set has them
  size_t param_count;
  int row;     // catalogue row, -1 for VersaoDllTolvex
  void* core;  // the export in the core linked into this program
};

#define TOLVEX_TOOL_EXPORT(id, Name, prefix, timeout, answer, args) \
  {#Name, SAT_ARGS_KINDS(args), {SAT_ARGS_NAMES(args)}, SAT_ARGS_COUNT(args), id, reinterpret_cast<void*>(&Name)},
inline const Export kExports[] = {
    SAT_COMMAND_TABLE(TOLVEX_TOOL_EXPORT){"VersaoDllTolvex", "", {}, 0, -1, reinterpret_cast<void*>(&VersaoDllTolvex)},
};
#undef TOLVEX_TOOL_EXPORT
constexpr size_t kExportCount = sizeof kExports / sizeof kExports[0];

// The export named `name`, or null.
inline const Export* find(const char* name) {
  for (const Export& e : kExports)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// Calls the export `e` at address `fn` with the arguments `args` gives: args.number(k) for an
// integer argument k and args.text(k) for a text. Returns the export's answer.
template <typename Args>
char* call(const Export& e, void* fn, const Args& args) {
#define TOLVEX_TOOL_ARG_SESSION(k) args.number(k)
#define TOLVEX_TOOL_ARG_INT(k) args.number(k)
#define TOLVEX_TOOL_ARG_TEXT(k) args.text(k)
#define TOLVEX_TOOL_ARG(k, kind, name) TOLVEX_TOOL_ARG_##kind(k)
#define TOLVEX_TOOL_CALL(id, Name, prefix, timeout, answer, args_) \
  case id:                                                         \
    return reinterpret_cast<char*(TOLVEX_CALL*)(SAT_ARGS_TYPES(args_))>(fn)(SAT_ARGS_LIST(TOLVEX_TOOL_ARG, args_));
  switch (e.row) {
    SAT_COMMAND_TABLE(TOLVEX_TOOL_CALL)
    default:
      return reinterpret_cast<char*(TOLVEX_CALL*)()>(fn)();
  }
#undef TOLVEX_TOOL_CALL
#undef TOLVEX_TOOL_ARG
#undef TOLVEX_TOOL_ARG_TEXT
#undef TOLVEX_TOOL_ARG_INT
#undef TOLVEX_TOOL_ARG_SESSION
}

}  // namespace tolvex_tools
