// SPDX-License-Identifier: MIT
// POSIX: the last error kept per thread in Win32 numbering, with messages of our own.
#include "platform/hooked.h"
#include "platform/posix/posix_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Keeps one error number per thread and turns such numbers into short English messages. Failing
// system calls leave their reason in errno; a helper maps that value to a Win32 number and stores
// it, and a later query on the same thread reads it back. Since the slot is thread-local, no lock
// is needed, and an error set on one thread is not seen on another.
thread_local uint32_t t_last_error = 0;
}

uint32_t plat_last_error() { return t_last_error; }
void plat_set_last_error(uint32_t code) { t_last_error = code; }

// The message of a Win32-numbered error code.
size_t plat_error_text(uint32_t code, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  const char* text = nullptr;
  switch (code) {
    case PLAT_ERROR_SUCCESS:
      text = "The operation completed successfully.";
      break;
    case PLAT_ERROR_FILE_NOT_FOUND:
      text = "The system cannot find the file specified.";
      break;
    case PLAT_ERROR_PATH_NOT_FOUND:
      text = "The system cannot find the path specified.";
      break;
    case PLAT_ERROR_ACCESS_DENIED:
      text = "Access is denied.";
      break;
    case PLAT_ERROR_INVALID_HANDLE:
      text = "The handle is invalid.";
      break;
    case PLAT_ERROR_NOT_ENOUGH_MEMORY:
      text = "Not enough memory resources are available to process this command.";
      break;
    case PLAT_ERROR_WRITE_PROTECT:
      text = "The media is write protected.";
      break;
    case PLAT_ERROR_GEN_FAILURE:
      text = "A device attached to the system is not functioning.";
      break;
    case PLAT_ERROR_INVALID_PARAMETER:
      text = "The parameter is incorrect.";
      break;
    case PLAT_ERROR_DISK_FULL:
      text = "There is not enough space on the disk.";
      break;
    case PLAT_ERROR_ALREADY_EXISTS:
      text = "Cannot create a file when that file already exists.";
      break;
    case PLAT_ERROR_TIMEOUT:
      text = "This operation returned because the timeout period expired.";
      break;
    case PLAT_ERROR_CANT_ACCESS_FILE:
      text = "The file cannot be accessed by the system.";
      break;
    default:
      break;
  }
  int n = text ? std::snprintf(buf, size, "%s", text) : std::snprintf(buf, size, "Unknown error %u.", code);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

// Maps an errno value to the Win32 code the core tests (declared for the other POSIX files).
uint32_t plat_posix_error_from_errno(int err);
uint32_t plat_posix_error_from_errno(int err) {
  switch (err) {
    case 0:
      return PLAT_ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return PLAT_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return PLAT_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    // EAGAIN has the same value on Linux, so it takes this path too; a separate case for it would
    // not compile there.
    case EWOULDBLOCK:
      return PLAT_ERROR_ACCESS_DENIED;
    case EBADF:
      return PLAT_ERROR_INVALID_HANDLE;
    case ENOMEM:
      return PLAT_ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return PLAT_ERROR_ALREADY_EXISTS;
    case EINVAL:
      return PLAT_ERROR_INVALID_PARAMETER;
    case ETIMEDOUT:
      return PLAT_ERROR_TIMEOUT;
    case EROFS:
      return PLAT_ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
      return PLAT_ERROR_DISK_FULL;
    default:
      return PLAT_ERROR_GEN_FAILURE;
  }
}

// Reads errno as it stands, so call it straight after the failing call, before any cleanup that
// may change errno.
void plat_posix_set_errno_error() { t_last_error = plat_posix_error_from_errno(errno); }
