// SPDX-License-Identifier: MIT
// Small Win32 helpers the core asks of the platform: the process heap and CharUpperA.
#include "platform/hooked.h"

#include <windows.h>

void plat_upper(char* text) {
  if (!text) return;
  CharUpperA(text);
}
void* plat_backend_heap_alloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void plat_heap_free(void* p) {
  if (!p) return;
  HeapFree(GetProcessHeap(), 0, p);
}

// COM names are the system's own: there is no device path behind them to show.
bool plat_com_device(const char* com_name, char* dev_path, size_t size) {
  if (!com_name || !dev_path || size == 0) return false;
  return false;
}
