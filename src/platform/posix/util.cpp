// SPDX-License-Identifier: MIT
// Small POSIX helpers the core asks of the platform: the heap and upper-casing.
#include "platform/backend.h"
#include "platform/posix/posix_util.h"

#include <cctype>
#include <cstdlib>

void plat_backend_upper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
void* plat_backend_heap_alloc(size_t size) { return std::malloc(size ? size : 1); }
void plat_backend_heap_free(void* p) { std::free(p); }

bool plat_backend_com_device(const char* com_name, char* dev_path, size_t size) {
  return plat_posix_com_device(com_name, dev_path, size);
}
