// SPDX-License-Identifier: MIT
// Win32 consoles: the output code page is UTF-8 while a tool runs, and the one the console had
// afterwards (cmd.exe keeps the console after the tool ends, with the code page it was left in).
#include "platform/console.h"

#include <windows.h>

#include <cstdlib>

namespace {
volatile UINT g_saved = 0;  // the code page found, 0 when nothing was changed
bool g_registered = false;

void restore_at_exit() { plat_console_restore(); }

// Ctrl+C, Ctrl+Break, the closing of the console: the code page goes back first, then the
// handlers registered before this one (or the system's) decide what happens to the process.
BOOL WINAPI on_console_event(DWORD) {
  plat_console_restore();
  return FALSE;
}
}  // namespace

bool plat_console_utf8() {
  const UINT current = GetConsoleOutputCP();
  if (current == 0) return false;  // no console
  if (current == CP_UTF8) return true;
  if (!SetConsoleOutputCP(CP_UTF8)) return false;
  g_saved = current;
  if (!g_registered) {
    g_registered = true;
    std::atexit(restore_at_exit);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }
  return true;
}

void plat_console_restore() {
  const UINT saved = g_saved;
  if (saved == 0) return;
  g_saved = 0;
  SetConsoleOutputCP(saved);
}
