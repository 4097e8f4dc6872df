// SPDX-License-Identifier: MIT
// The console of a tool (tolvex-cli, tolvex-emulator, tolvex-hub): its messages are UTF-8.
//
// A Windows console shows the bytes a program writes in its output code page (850 or 437 in a
// Brazilian cmd.exe), so UTF-8 text comes out garbled unless the code page is UTF-8 (65001).
// The bytes themselves are never changed: what a tool writes reaches a file or a pipe as it is.
#pragma once

// Windows: when the process has a console, sets its output code page to UTF-8 and arranges for
// the code page it had to be put back when the process ends (at exit, and on Ctrl+C, Ctrl+Break
// or the console's closing). Returns false when there is no console or the code page could not be
// set. POSIX: nothing to do (the terminal's own encoding is UTF-8): false.
bool plat_console_utf8();
// Puts back the output code page plat_console_utf8 found; harmless when it changed nothing.
void plat_console_restore();
