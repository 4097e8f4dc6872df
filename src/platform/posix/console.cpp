// SPDX-License-Identifier: MIT
// POSIX consoles: a terminal shows UTF-8 as it is written.
#include "platform/console.h"

bool plat_console_utf8() { return false; }
void plat_console_restore() {}
