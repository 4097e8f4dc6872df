// SPDX-License-Identifier: MIT
// Win32: GetLastError / SetLastError / FormatMessageA.
#include "platform/hooked.h"

#include <windows.h>

#include <cstdio>

uint32_t plat_last_error() { return GetLastError(); }
void plat_set_last_error(uint32_t code) { SetLastError(code); }

size_t plat_error_text(uint32_t code, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, static_cast<DWORD>(size), nullptr);
  if (n == 0) {
    int m = std::snprintf(buf, size, "Unknown error %u.", code);
    return m < 0 ? 0 : (static_cast<size_t>(m) < size ? static_cast<size_t>(m) : size - 1);
  }
  return n < size ? n : size - 1;
}
