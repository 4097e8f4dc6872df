// SPDX-License-Identifier: MIT
// Small POSIX helpers the core asks of the platform: the heap and upper-casing.
#include "platform/hooked.h"
#include "platform/posix/posix_util.h"

#include <cctype>
#include <cstdlib>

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
