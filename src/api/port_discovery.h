// Finding the SAT's serial port by its friendly name, and the fixed port of SAT.ini.
#pragma once

#include <cstddef>

struct SerialPortEntry {
  int Number;              // the number after "COM"
  char* Name;              // upper-cased port name, e.g. "COM5" (process heap)
  char* Friendly;          // the device's friendly name (process heap)
  SerialPortEntry* Next;
};

// Capacity of the caller's buffer that vListComPorts fills (the session passes 256 bytes).
constexpr size_t SAT_PORT_NAME_SIZE = 256;

// Writes the chosen port name ("COM5") into pucRetorno (SAT_PORT_NAME_SIZE bytes), or "".
void vListComPorts(char* pucRetorno);
// Builds the list of present COM ports; the caller frees it. Always 0.
int GetSerialPortInfo(SerialPortEntry** ppHead);
// Reads SERIAL_PORT_CONFIG / FixarPorta into `pFixedSerialPort` (`size` bytes): -5002 null
// buffer, 0 unreadable, 1 empty, else the length after trailing non-digits were removed.
int GetFixedSerialPort(char* pFixedSerialPort, size_t size);
