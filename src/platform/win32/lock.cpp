// Win32 named lock. (Placeholder until the session lands: creation fails.)
#include "platform/backend.h"

#include <windows.h>

PlatHandle plat_backend_lock_create(const char*) { return nullptr; }
uint32_t plat_backend_lock_wait(PlatHandle, uint32_t) { return PLAT_WAIT_FAILED; }
bool plat_backend_lock_release(PlatHandle) { return false; }
void plat_backend_lock_close(PlatHandle) {}
