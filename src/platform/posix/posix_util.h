// SPDX-License-Identifier: MIT
// Helpers shared by the POSIX backend files.
#pragma once

#include <cstdint>

uint32_t plat_posix_error_from_errno(int err);
// Sets the last error from errno.
void plat_posix_set_errno_error();

#include <cstddef>

// Resolves a port name such as "COM7" to the device to open: the link com7 in the ports folder
// (plat_com_dir()) first, then the USB serial device that the port list numbers 7. False when
// there is none.
bool plat_posix_com_device(const char* com_name, char* dev_path, size_t size);

