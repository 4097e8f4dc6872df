// SPDX-License-Identifier: MIT
// The INI writer against any file text, section, item and value, in a scratch folder: no read or
// write outside its buffers, only the results it defines, a refused edit leaves the file exactly
// as it was, and no temporary file stays behind.
//
// Input: a flag byte (bit 0: no item; bit 1: no value; bit 2: no file; bit 3: full trace log),
// then the section name up to the first LF, the item up to the next, the value up to the next,
// and the rest is the file's content.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "kvl_utils/ini_writer.h"

namespace {
constexpr const char* kDir = "iniwork";
constexpr const char* kPath = "iniwork/fuzz.ini";

std::string read_all(const char* path, bool* exists) {
  std::string s;
  FILE* f = std::fopen(path, "rb");
  *exists = f != nullptr;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The names in the scratch folder other than the INI file itself.
int strays() {
  int n = 0;
  if (DIR* d = opendir(kDir)) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
          std::strcmp(e->d_name, "fuzz.ini") != 0)
        ++n;
    closedir(d);
  }
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  plat_mkdir(kDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::Input in(data, size);
  const uint8_t flags = in.byte();
  fuzz_support::trace_log(flags & 8 ? 31 : 1);
  const std::string section = in.until('\n');
  const std::string item = in.until('\n');
  const std::string value = in.until('\n');
  const std::string text = in.rest();

  std::remove(kPath);
  if (!(flags & 4)) {
    FILE* f = std::fopen(kPath, "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  bool existed = false;
  const std::string before = read_all(kPath, &existed);

  const int rc = KVL_SetIniFileValue(kPath, section.c_str(), flags & 1 ? nullptr : item.c_str(),
                                     flags & 2 ? nullptr : value.c_str());
  switch (rc) {
    case INI_FILE_SECTION_ONLY:
    case INI_FILE_CREATED_WITH_ITEM:
    case INI_FILE_ITEM_REWRITTEN:
    case INI_FILE_ITEM_ADDED:
    case INI_FILE_ITEM_NO_VALUE:
      break;
    case INI_FILE_VALUE_UNCHANGED:
    case INI_FILE_ERR_INVALID_PARAM:
    case INI_FILE_ERR_NOT_FOUND:
    case INI_FILE_ERR_CREATE: {
      bool exists = false;
      const std::string after = read_all(kPath, &exists);
      if (exists != existed || after != before) std::abort();  // nothing written
      break;
    }
    default:
      std::abort();
  }
  if (strays() != 0) std::abort();
  return 0;
}
