// SPDX-License-Identifier: MIT
// Win32 file system: _stat64, CreateDirectoryA, MoveFileA, whole new files, FindFirstFileA, text-mode
// descriptors.
#include "platform/hooked.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

const char PLAT_PATH_SEP = '\\';
const PlatPathFamily PLAT_PATH_FAMILY = PLAT_PATHS_WINDOWS;

bool plat_stat(const char* path, PlatStat* st) {
  if (!path || !st) return false;
  struct _stat64 s;
  if (_stat64(path, &s) != 0) return false;
  st->mode = static_cast<uint32_t>(s.st_mode);
  st->size = static_cast<int64_t>(s.st_size);
  st->mtime = static_cast<int64_t>(s.st_mtime);
  return true;
}

bool plat_mkdir(const char* path) {
  if (!path) return false;
  return CreateDirectoryA(path, nullptr) != 0;
}

bool plat_rename_noreplace(const char* from, const char* to) {
  if (!from || !to) return false;
  return MoveFileA(from, to) != 0;
}

bool plat_rename_replace(const char* from, const char* to) {
  if (!from || !to) return false;
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool plat_remove(const char* path) {
  if (!path) return false;
  return DeleteFileA(path) != 0;
}

// Opened for deleting at its close, sharing reads only: the open fails with a sharing violation
// while any handle of any process may write the file (appending included), whatever sharing that
// handle allowed, since this open does not share writing; and while a handle that did not share
// deleting is open. A link is removed itself, not its target.
int plat_remove_unused(const char* path) {
  if (!path) return PLAT_REMOVE_FAILED;
  HANDLE h = CreateFileA(path, DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? PLAT_REMOVE_IN_USE : PLAT_REMOVE_FAILED;
  CloseHandle(h);
  return PLAT_REMOVE_DONE;
}

bool plat_set_mode(const char* path, uint32_t /*mode*/) {
  if (!path) return false;
  return true;
}

bool plat_resolve_path(const char* path, char* out, size_t size) {
  if (!path || !out || size == 0) return false;
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
  const int n = std::snprintf(out, size, "%s", path);
  return n >= 0 && static_cast<size_t>(n) < size;
}

struct PlatFind {
  HANDLE h;
};

PlatFind* plat_find_first(const char* pattern, char* name, size_t size) {
  if (!pattern || !name || size == 0) return nullptr;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  PlatFind* f = static_cast<PlatFind*>(HeapAlloc(GetProcessHeap(), 0, sizeof(PlatFind)));
  if (!f) {
    FindClose(h);
    return nullptr;
  }
  f->h = h;
  std::snprintf(name, size, "%s", fd.cFileName);
  return f;
}

bool plat_find_next(PlatFind* find, char* name, size_t size) {
  if (!find || !name || size == 0) return false;
  WIN32_FIND_DATAA fd;
  if (!FindNextFileA(find->h, &fd)) return false;
  std::snprintf(name, size, "%s", fd.cFileName);
  return true;
}

void plat_find_close(PlatFind* find) {
  if (!find) return;
  FindClose(find->h);
  HeapFree(GetProcessHeap(), 0, find);
}

namespace {
// Writes all of `n` bytes; false with the system's error when a write fails or stops short.
bool write_all(HANDLE h, const char* p, size_t n) {
  while (n > 0) {
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

// Writes `data` with every LF as CR LF, as a text-mode stream does.
bool write_text(HANDLE h, const char* p, size_t n) {
  char out[8192];
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    if (used + 2 > sizeof out) {
      if (!write_all(h, out, used)) return false;
      used = 0;
    }
    if (p[i] == '\n') out[used++] = '\r';
    out[used++] = p[i];
  }
  return write_all(h, out, used);
}
}  // namespace

int plat_file_write_new(const char* path, const void* data, size_t size, bool text) {
  if (!path || (!data && size > 0)) {
    plat_set_last_error(PLAT_ERROR_INVALID_PARAMETER);
    return PLAT_WRITE_CREATE;
  }
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PLAT_WRITE_CREATE;
  const char* p = static_cast<const char*>(data);
  int step = PLAT_WRITE_OK;
  if (!(text ? write_text(h, p, size) : write_all(h, p, size)))
    step = PLAT_WRITE_WRITE;
  else if (!FlushFileBuffers(h))
    step = PLAT_WRITE_FLUSH;
  const DWORD error = GetLastError();
  const bool closed = CloseHandle(h) != 0;
  if (step == PLAT_WRITE_OK && !closed) step = PLAT_WRITE_CLOSE;
  if (step == PLAT_WRITE_OK) return PLAT_WRITE_OK;
  const DWORD reported = step == PLAT_WRITE_CLOSE ? GetLastError() : error;
  DeleteFileA(path);
  SetLastError(reported);
  return step;
}

FILE* plat_file_open_write(const char* path, PlatWrite how) {
  if (!path) return nullptr;
  return std::fopen(path, how == PlatWrite::Append ? "a" : "w");
}

int plat_fd_open_append(const char* path) {
  if (!path) return -1;
  // Shared for deleting as well: the size control of any process may move the file to a backup
  // name while others hold it open (each keeps writing into the moved file until it closes it).
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_TEXT);
  if (fd < 0) {
    CloseHandle(h);
    return -1;
  }
  if (fd == 0) {  // 0 means "no descriptor" to the core: move it out of the way
    int moved = _dup(fd);
    _close(fd);
    fd = moved;
  }
  return fd < 0 ? -1 : fd;
}

long plat_fd_write(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
    int n = _write(fd, p, chunk);
    if (n <= 0) return size == left ? -1 : static_cast<long>(size - left);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<long>(size);
}

// One open, one write and one close of the system's own: each line feed goes out as CR LF, as a
// text-mode stream writes it, and every write lands at the file's end.
bool plat_append_text(const char* path, const char* text, size_t size) {
  if (!path || !text) return false;
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char out[8192];
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    if (n + 2 > sizeof out) {
      DWORD put = 0;
      WriteFile(f, out, static_cast<DWORD>(n), &put, nullptr);
      n = 0;
    }
    if (text[i] == '\n') out[n++] = '\r';
    out[n++] = text[i];
  }
  DWORD put = 0;
  if (n > 0) WriteFile(f, out, static_cast<DWORD>(n), &put, nullptr);
  CloseHandle(f);
  return true;
}

// The C runtime writes a text-mode file in chunks of its own: the parts go one after the other.
long plat_fd_write_parts(int fd, const PlatTextPart* parts, size_t count) {
  long total = 0;
  for (size_t i = 0; i < count; ++i) {
    long n = plat_fd_write(fd, parts[i].data, parts[i].size);
    if (n < 0) return total == 0 ? -1 : total;
    total += n;
    if (static_cast<size_t>(n) < parts[i].size) break;
  }
  return total;
}

void plat_fd_close(int fd) {
  if (fd > 0) _close(fd);
}

int plat_common_appdata(char* buf, size_t size) {
  if (!buf || size == 0) return static_cast<int>(PLAT_ERROR_INVALID_PARAMETER);
  char path[MAX_PATH] = {0};
  HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  if (hr != S_OK) return hr == 0 ? -1 : static_cast<int>(hr);
  int n = std::snprintf(buf, size, "%s", path);
  return (n < 0 || static_cast<size_t>(n) >= size) ? static_cast<int>(PLAT_ERROR_INVALID_PARAMETER) : 0;
}
