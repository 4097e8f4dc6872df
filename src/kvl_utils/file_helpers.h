// SPDX-License-Identifier: MIT
// Small questions about paths: size, existence and kind, and making a folder.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

// Size in bytes (a folder answers 0); -1 for a null path or a failed status query.
int KVL_GetFileSize(const char* fileName);
// 1 folder, 2 regular file, 0 nothing there, -1 null path; any other kind: its type bits
// (8192 character device, 4096 pipe, ...).
int KVL_Exist(const char* path);
// What a helper leaves out of the trace: a missing file or item that is normal for its caller
// (a configuration file before it is first written, a key that is normally absent).
// A type of its own, so that it never passes for a size or a count.
enum class KvlQuiet : unsigned { None = 0, MissingFile = 1, MissingItem = 2, MissingSection = 4 };
constexpr KvlQuiet KVL_TRACE_ALL = KvlQuiet::None;
constexpr KvlQuiet KVL_QUIET_MISSING_FILE = KvlQuiet::MissingFile;
constexpr KvlQuiet KVL_QUIET_MISSING_ITEM = KvlQuiet::MissingItem;
constexpr KvlQuiet KVL_QUIET_MISSING_SECTION = KvlQuiet::MissingSection;
constexpr KvlQuiet operator|(KvlQuiet a, KvlQuiet b) {
  return static_cast<KvlQuiet>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// True when `quiet` holds `what`.
constexpr bool kvl_quiet(KvlQuiet quiet, KvlQuiet what) {
  return (static_cast<unsigned>(quiet) & static_cast<unsigned>(what)) != 0;
}

// KVL_GetFileSize's answer: 0 or more when the file exists, -1 when not (or a null path). A
// missing file is traced as a warning unless `quiet` holds KVL_QUIET_MISSING_FILE.
int KVL_FileExist(const char* fileName, KvlQuiet quiet = KVL_TRACE_ALL);
// 1 the folder existed, 2 it was created, -1 null path, -4 the path is not a folder,
// -5 it still does not exist. Creates the last component only.
int KVL_CreateDir(const char* path);

// A name for a temporary file beside `path`, in the same folder: `path` followed by
// ".~<time><count>.tmp", different at every call within the process. False when it does not fit
// `size` bytes (then `out` is not to be used).
bool KVL_TempNameBeside(const char* path, char* out, size_t size);
// Opens a file the library writes (plat_file_open_write): a path that is not a regular file (a
// planted link, a folder, a FIFO, a device) is refused with a level-1 line and nothing is written.
// Null when the file was not opened, the last error telling why.
FILE* KVL_OpenWriteFile(const char* path, PlatWrite how);
