// SPDX-License-Identifier: MIT
// Small Win32 helpers the core asks of the platform: the process heap and CharUpperA.
#include "platform/backend.h"

#include <windows.h>

void plat_backend_upper(char* text) { CharUpperA(text); }
void* plat_backend_heap_alloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void plat_backend_heap_free(void* p) { HeapFree(GetProcessHeap(), 0, p); }

// COM names are the system's own: there is no device path behind them to show.
bool plat_backend_com_device(const char*, char*, size_t) { return false; }
