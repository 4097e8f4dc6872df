// POSIX serial port list. (Placeholder until discovery lands: no port is listed.)
#include "platform/backend.h"
#include "platform/posix/posix_util.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <cctype>
#include <cstdlib>

PlatHandle plat_backend_ports_open() { return PLAT_INVALID_HANDLE; }
bool plat_backend_ports_device(PlatHandle, uint32_t) { return false; }
bool plat_backend_ports_port_name(PlatHandle, uint32_t, char*, size_t) { return false; }
uint32_t plat_backend_ports_friendly_size(PlatHandle, uint32_t) { return 0; }
bool plat_backend_ports_friendly_read(PlatHandle, uint32_t, char*, uint32_t) { return false; }
bool plat_backend_ports_close(PlatHandle) { return false; }
void plat_backend_upper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
void* plat_backend_heap_alloc(size_t size) { return std::malloc(size ? size : 1); }
void plat_backend_heap_free(void* p) { std::free(p); }

bool plat_posix_com_device(const char* com_name, char* dev_path, size_t size) {
  if (!com_name || strncasecmp(com_name, "COM", 3) != 0) return false;
  char link[4096];
  std::snprintf(link, sizeof link, "%s/com%s", plat_com_dir(), com_name + 3);
  int n = std::snprintf(dev_path, size, "%s", link);
  return n > 0 && static_cast<size_t>(n) < size;
}
