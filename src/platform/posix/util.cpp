// SPDX-License-Identifier: MIT
// Small POSIX helpers: the heap and upper-casing the core asks of the platform, and a folder's
// listing for the backend.
#include "platform/hooked.h"
#include "platform/posix/posix_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

bool plat_posix_list_dir(const char* path, std::vector<std::string>* names) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
      names->emplace_back(d->d_name);
      at += d->d_reclen;
    }
  }
  ::close(fd);
  return true;
}

void plat_upper(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
void* plat_backend_heap_alloc(size_t size) { return std::malloc(size ? size : 1); }
void plat_heap_free(void* p) {
  if (!p) return;
  std::free(p);
}

bool plat_com_device(const char* com_name, char* dev_path, size_t size) {
  if (!com_name || !dev_path || size == 0) return false;
  return plat_posix_com_device(com_name, dev_path, size);
}
