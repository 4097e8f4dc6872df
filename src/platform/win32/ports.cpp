// SPDX-License-Identifier: MIT
// Win32 serial port list: the present devices of the setup class "Ports", each device's
// "PortName" registry value and its friendly name.
#include "platform/hooked.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>

namespace {

HDEVINFO as_set(PlatHandle set) { return static_cast<HDEVINFO>(set); }

// The device `index` of the set, or false when there is none.
bool device_data(PlatHandle set, uint32_t index, SP_DEVINFO_DATA* data) {
  if (!plat_handle_valid(set)) return false;
  std::memset(data, 0, sizeof *data);
  data->cbSize = sizeof *data;
  return SetupDiEnumDeviceInfo(as_set(set), index, data) != FALSE;
}

}  // namespace

// The first setup class named "Ports", and its present devices (DIGCF_PRESENT).
PlatHandle plat_backend_ports_open() {
  DWORD required = 0;
  SetupDiClassGuidsFromNameA("Ports", nullptr, 0, &required);
  if (required == 0) return PLAT_INVALID_HANDLE;
  GUID* guids = static_cast<GUID*>(HeapAlloc(GetProcessHeap(), 0, required * sizeof(GUID)));
  if (!guids) return PLAT_INVALID_HANDLE;
  HDEVINFO set = INVALID_HANDLE_VALUE;
  if (SetupDiClassGuidsFromNameA("Ports", guids, required, &required))
    set = SetupDiGetClassDevsA(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
  HeapFree(GetProcessHeap(), 0, guids);
  return set == INVALID_HANDLE_VALUE || set == nullptr ? PLAT_INVALID_HANDLE : static_cast<PlatHandle>(set);
}

bool plat_backend_ports_device(PlatHandle set, uint32_t index) {
  SP_DEVINFO_DATA data;
  return device_data(set, index, &data);
}

bool plat_backend_ports_port_name(PlatHandle set, uint32_t index, char* name, size_t size) {
  SP_DEVINFO_DATA data;
  if (!device_data(set, index, &data)) return false;
  HKEY key = SetupDiOpenDevRegKey(as_set(set), &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return false;
  DWORD cb = static_cast<DWORD>(size);
  if (RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &cb) != ERROR_SUCCESS)
    std::memset(name, 0, size);  // too long or unreadable: the area stays empty
  name[size - 1] = '\0';         // a value stored without its terminator
  RegCloseKey(key);
  return true;
}

uint32_t plat_backend_ports_friendly_size(PlatHandle set, uint32_t index) {
  SP_DEVINFO_DATA data;
  if (!device_data(set, index, &data)) return 0;
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyA(as_set(set), &data, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, &size);
  return size;
}

bool plat_backend_ports_friendly_read(PlatHandle set, uint32_t index, char* buf, uint32_t size) {
  SP_DEVINFO_DATA data;
  if (!device_data(set, index, &data)) return false;
  return SetupDiGetDeviceRegistryPropertyA(as_set(set), &data, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(buf), size, nullptr) != FALSE;
}

bool plat_backend_ports_close(PlatHandle set) {
  if (!plat_handle_valid(set)) return false;
  return SetupDiDestroyDeviceInfoList(as_set(set)) == TRUE;
}
