// SPDX-License-Identifier: MIT
// Win32 named lock: a named mutex shared by every process of the session (CreateMutexA).
#include "platform/hooked.h"

#include <windows.h>

PlatHandle plat_backend_lock_create(const char* name) { return CreateMutexA(nullptr, FALSE, name); }

uint32_t plat_backend_lock_wait(PlatHandle lock, uint32_t ms) {
  return static_cast<uint32_t>(WaitForSingleObject(static_cast<HANDLE>(lock), ms));
}

bool plat_lock_release(PlatHandle lock) { return ReleaseMutex(static_cast<HANDLE>(lock)) != 0; }

void plat_lock_close(PlatHandle lock) {
  if (lock) CloseHandle(static_cast<HANDLE>(lock));
}

// A named mutex lives in no folder.
bool plat_lock_open_to_all(char*, size_t) { return false; }
