// SPDX-License-Identifier: MIT
// src/discovery: the list of serial ports and the choice of the SAT's.
//
// Finding the SAT's serial port by its friendly name, and the fixed port of SAT.ini.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct SerialPortEntry {
  int Number;      // the number after "COM"
  char* Name;      // upper-cased port name, e.g. "COM5" (process heap)
  char* Friendly;  // the device's friendly name (process heap)
  SerialPortEntry* Next;
};

// Capacity of the caller's buffer that vListComPorts fills (the session passes 256 bytes).
constexpr size_t SAT_PORT_NAME_SIZE = 256;
// The work area that receives the fixed port name (SERIAL_PORT_CONFIG / FixarPorta).
constexpr size_t SAT_FIXED_PORT_AREA_SIZE = 100;

// Writes the chosen port name ("COM5") into pucRetorno (SAT_PORT_NAME_SIZE bytes), or "".
void vListComPorts(char* pucRetorno);
// Builds the list of present COM ports; the caller frees it (FreeSerialPortInfo). Always 0.
int GetSerialPortInfo(SerialPortEntry** ppHead);
// Reads SERIAL_PORT_CONFIG / FixarPorta into `pFixedSerialPort` (`size` bytes): -5002 null
// buffer, 0 unreadable, 1 empty, else the length after trailing non-digits were removed.
// A value that does not fit strFixedSerialPort (31 characters) is refused: result 0, empty buffer.
int GetFixedSerialPort(char* pFixedSerialPort, size_t size);

// The present devices of the "Ports" class (PLAT_INVALID_HANDLE when there is none).
PlatHandle SetupEnumeratePorts();
// Destroys the set of SetupEnumeratePorts; traces a warning and returns false when that fails.
bool EndEnumeratePorts(PlatHandle hDevices);

// ---- the pieces of vListComPorts, also used by the port diagnostic of tolvex-cli

// The mark that makes a friendly name the SAT's ("TOLVEX" or "KRV-D40", case-sensitive), or
// null when the name carries neither.
const char* SatFriendlyMark(const char* friendly);
// Inspects one element of the list: traces it and, when its friendly name carries a mark, copies
// its name into `pucRetorno` (`size` bytes). A later match replaces an earlier one. Returns the
// mark, or null.
const char* InspectSerialPort(const SerialPortEntry* entry, char* pucRetorno, size_t size);
// Frees one element (its Name, its Friendly, then itself) and returns its successor.
SerialPortEntry* FreeSerialPortEntry(SerialPortEntry* entry);
// Frees a whole list from GetSerialPortInfo.
void FreeSerialPortInfo(SerialPortEntry* head);

// What the fixed port did to the port found by friendly name.
enum SatPortOutcome {
  SAT_PORT_NONE,          // no port found, no usable fixed port
  SAT_PORT_FOUND,         // the port found by name stands (no usable fixed port)
  SAT_PORT_FIXED_MATCH,   // the fixed port equals the port found
  SAT_PORT_FIXED_MOVED,   // the fixed port replaced a different port found
  SAT_PORT_FIXED_UNUSED,  // a fixed port is set but no SAT was found, so it is not used
};
// Reads the fixed port into `fixed` (`fixedSize` bytes) and applies it to the port found by name
// in `pucRetorno` (`size` bytes), with the MATCH / MISSMATCH trace lines. `pFixedResult`, when not
// null, receives GetFixedSerialPort's result. Returns the outcome.
SatPortOutcome ApplyFixedSerialPort(char* pucRetorno, size_t size, char* fixed, size_t fixedSize, int* pFixedResult);
