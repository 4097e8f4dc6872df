// SPDX-License-Identifier: MIT
// The INI reader against any file text, section and item name and output size: no read or write
// outside the output buffer, and a terminated value that fits it.
//
// Input: the first byte chooses the output size (1..256); then the section name up to the first
// LF, the item name up to the next LF, and the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kvl_utils/ini_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t outSize = static_cast<size_t>(data[0]) + 1;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t a = rest.find('\n');
  if (a == std::string::npos) return 0;
  const size_t b = rest.find('\n', a + 1);
  if (b == std::string::npos) return 0;
  const std::string section = rest.substr(0, a);
  const std::string item = rest.substr(a + 1, b - a - 1);
  const std::string text = rest.substr(b + 1);

  const char* path = "fuzz.ini";
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    return 0;
  }
  // Exactly outSize bytes on the heap, so that the address sanitizer sees any overrun.
  std::unique_ptr<char[]> out(new char[outSize]);
  std::memset(out.get(), 'z', outSize);
  const int rc = KVL_GetIniFileValue(path, section.c_str(), item.c_str(), out.get(), outSize);
  if (rc == 0 && std::memchr(out.get(), '\0', outSize) == nullptr) std::abort();
  if (rc > 0 || (rc < 0 && rc != INI_FILE_ERR_INVALID_PARAM && rc != INI_FILE_ERR_NOT_FOUND &&
                 rc != INI_FILE_ERR_OPEN && rc != INI_FILE_ERR_SESSION_NOT_FOUND && rc != INI_FILE_ERR_ITEM_NOT_FOUND))
    std::abort();
  return 0;
}
