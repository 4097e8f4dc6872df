// Helpers shared by the POSIX backend files.
#pragma once

#include <cstdint>

uint32_t plat_posix_error_from_errno(int err);
// Sets the last error from errno.
void plat_posix_set_errno_error();
