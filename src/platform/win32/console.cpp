// SPDX-License-Identifier: MIT
// Win32 consoles: the output code page is UTF-8 while a tool runs, and the one the console had
// afterwards (cmd.exe keeps the console after the tool ends, with the code page it was left in).
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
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

bool is_console(FILE* f) {
  DWORD mode = 0;
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// A stream that goes to the console hands it whole runs of bytes, as written: binary (in text
// mode the C runtime may pass each byte through a conversion of its own that knows nothing of
// UTF-8) and fully buffered (an unbuffered stream hands bytes over one by one, which splits the
// bytes of a character). The console's own newline handling starts a line at LF. A stream to a
// file or a pipe is left as it is.
void console_stream(FILE* f) {
  if (!is_console(f)) return;
  std::fflush(f);
  _setmode(_fileno(f), _O_BINARY);
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
}
}  // namespace

bool plat_console_utf8() {
  const UINT current = GetConsoleOutputCP();
  if (current == 0) return false;  // no console
  if (current != CP_UTF8) {
    if (!SetConsoleOutputCP(CP_UTF8)) return false;
    g_saved = current;
  }
  console_stream(stdout);
  console_stream(stderr);
  if (!g_registered) {
    g_registered = true;
    std::atexit(restore_at_exit);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }
  return true;
}

void plat_console_restore() {
  // What waits in the buffers is shown in the code page it was written for.
  std::fflush(stdout);
  std::fflush(stderr);
  const UINT saved = g_saved;
  if (saved == 0) return;
  g_saved = 0;
  SetConsoleOutputCP(saved);
}
