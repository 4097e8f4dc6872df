// POSIX serial ports. (Placeholder until the serial link lands: every open fails.)
#include "platform/backend.h"

#include <cstdlib>

PlatHandle plat_backend_serial_open(const char*) {
  plat_backend_set_last_error(PLAT_ERROR_FILE_NOT_FOUND);
  return PLAT_INVALID_HANDLE;
}
bool plat_backend_serial_parse_mode(const char*, PlatLineSettings*) { return false; }
bool plat_backend_serial_set_line(PlatHandle, const PlatLineSettings&) { return false; }
bool plat_backend_serial_set_queues(PlatHandle, uint32_t, uint32_t) { return false; }
void plat_backend_serial_raise_dtr_rts(PlatHandle) {}
bool plat_backend_serial_set_timeouts(PlatHandle, const PlatSerialTimeouts&) { return false; }
void plat_backend_serial_flush(PlatHandle) {}
bool plat_backend_serial_read(PlatHandle, void*, uint32_t, uint32_t* done) {
  *done = 0;
  return false;
}
bool plat_backend_serial_write(PlatHandle, const void*, uint32_t, uint32_t* done) {
  *done = 0;
  return false;
}
bool plat_backend_serial_close(PlatHandle) { return false; }
const char* plat_backend_com_dir() {
  const char* dir = std::getenv("TOLVEX_COM_DIR");
  return (dir && *dir) ? dir : "/dev/tolvex";
}
