// SPDX-License-Identifier: MIT
// The system's list of serial ports as a call of the library walks it on Windows (the present
// devices of the setup class "Ports", each one's "PortName" and friendly name), timed apart from
// the call: what listing the ports only after a device change could save at most.
#include "port.h"

#ifdef _WIN32
#include <windows.h>
#include <setupapi.h>

namespace bench {

int list_ports_once() {
  static GUID ports = {};
  static bool known = false;
  DWORD n = 0;
  if (!known && !(SetupDiClassGuidsFromNameA("Ports", &ports, 1, &n) && n > 0)) return -1;
  known = true;
  HDEVINFO set = SetupDiGetClassDevsA(&ports, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return -1;
  int found = 0;
  SP_DEVINFO_DATA dev = {};
  dev.cbSize = sizeof dev;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    char name[16] = {0}, friendly[256] = {0};
    HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key != INVALID_HANDLE_VALUE) {
      DWORD cb = sizeof name - 1;
      RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &cb);
      RegCloseKey(key);
    }
    SetupDiGetDeviceRegistryPropertyA(set, &dev, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                      sizeof friendly - 1, nullptr);
    if (name[0]) ++found;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace bench
#else
namespace bench {
int list_ports_once() { return -1; }  // natively the library's own listing: counted in its calls
}  // namespace bench
#endif
