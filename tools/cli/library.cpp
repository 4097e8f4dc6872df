// SPDX-License-Identifier: MIT
// The library as tolvex-cli loads it.
#include "library.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// The arguments as tolvex_tools::call takes them.
struct ArgList {
  const std::vector<Arg>& a;
  int number(size_t k) const { return a[k].i; }
  const char* text(size_t k) const { return a[k].text(); }
};

}  // namespace

const ExportInfo* find_export(const char* name) { return tolvex_tools::find(name); }

char* invoke(const ExportInfo& e, void* fn, const std::vector<Arg>& a) {
  if (a.size() < e.param_count) return nullptr;
  return tolvex_tools::call(e, fn, ArgList{a});
}

std::string library_next_to_program() {
  std::string self;
#if defined(_WIN32)
  char path[MAX_PATH * 2] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n > 0 && n < sizeof path) self.assign(path, n);
  const char* name = "TOLVEX.dll";
  const char* seps = "\\/";
#else
  char path[4096] = "";
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) self.assign(path, static_cast<size_t>(n));
  const char* name = "libtolvex.so";
  const char* seps = "/";
#endif
  const size_t slash = self.find_last_of(seps);
  const std::string beside = slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
#if !defined(_WIN32)
  // An installed tolvex-cli (bin/) and its library (lib/): the library of the same installation,
  // wherever its prefix is, else the system's search by the SONAME.
  if (access(beside.c_str(), F_OK) != 0) {
    const std::string installed = self.substr(0, slash + 1) + TOLVEX_CLI_LIBDIR_REL + "/libtolvex.so.2";
    return slash != std::string::npos && access(installed.c_str(), F_OK) == 0 ? installed : "libtolvex.so.2";
  }
#endif
  return beside;
}
