// (Placeholder: lands with device discovery.)
#include "api/port_discovery.h"

void vListComPorts(char* pucRetorno) {
  if (pucRetorno) pucRetorno[0] = '\0';
}
int GetSerialPortInfo(SerialPortEntry** ppHead) {
  if (ppHead) *ppHead = nullptr;
  return 0;
}
int GetFixedSerialPort(char* p, size_t size) {
  if (!p) return -5002;
  if (size) p[0] = '\0';
  return 0;
}
