// (Placeholder: lands with the serial link.)
#include "api/serial_port.h"

PlatHandle gl_hComm = PLAT_INVALID_HANDLE;

int cSerialOpenW(int, PlatHandle* ph) {
  *ph = gl_hComm = PLAT_INVALID_HANDLE;
  return SAT_API_ERR_WIN_DEV_NOT_FOUND;
}
int cSerialSettingsW(PlatHandle*) { return SAT_API_ERR_WIN_DEV_CONFIG; }
int cSerialCloseW(PlatHandle* ph) {
  *ph = gl_hComm = PLAT_INVALID_HANDLE;
  return SAT_API_WRN_WIN_DEV_COMM_CLOSED;
}
