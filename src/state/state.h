// SPDX-License-Identifier: MIT
// src/state: what every core folder below api/ shares: the library state record, the shared
// buffer's bookkeeping (buffer.h), the port, link and file result codes (errors.h).
//
// The library state record (its start-up: api/startup.h).
#pragma once

#include <cstdint>

// Version constants of the start-up banner, the version answer and the session's failure line.
#define TOLVEX_VERSION_TEXT "TOLVEX DLL Ver. 02.00"
#define TOLVEX_VERSION_DATE "23-JUL-2020"
// The build's date and time joined by '-', as the compiler writes __DATE__ and __TIME__
// ("Mmm dd yyyy-hh:mm:ss"); fixed by SOURCE_DATE_EPOCH for a reproducible build.
#define TOLVEX_BUILD_STAMP gl_strBuildStamp
// The word size of this build: 32 or 64.
#define TOLVEX_PLATFORM_BITS (static_cast<int>(sizeof(void*)) * 8)

extern const char gl_strBuildStamp[];

constexpr unsigned char SAT_START_MARKER = 0xAA;
constexpr unsigned char SAT_END_MARKER = 0x55;

struct SatState {
  unsigned char ucStartMarker;   // 0xAA once initialised
  int32_t bSatEmulatorEnabled;   // SAT_EMULATOR / Enable
  int32_t bVorbanexoEnabled;     // VORBANEXO / Enable: result files on
  uint32_t ReadIntervalTimeout;  // SERIAL_PORT_CONFIG values, kept, not applied
  uint32_t ReadTotalTimeoutMultiplier;
  uint32_t ReadTotalTimeoutConstant;
  uint32_t WriteTotalTimeoutMultiplier;
  uint32_t WriteTotalTimeoutConstant;
  char strPathWindows[128];  // folder of the result files
  char strPathLinux[128];
  char strSatProtLogFilePath[200];  // folder of the protocol log
  char strSatProtLogFileName[200];  // full path of the protocol log opened last
  char CurSatCmdInProc[64];         // name of the command in progress
  char strFixedSerialPort[32];      // SERIAL_PORT_CONFIG / FixarPorta
  char strSerialPortConfig[44];     // SERIAL_PORT_CONFIG / SerialPortConfig
  int32_t tSatIniMTime;             // SAT.ini's modification time at the last load; 0 until then
  unsigned char ucEndMarker;        // 0x55 once initialised
};

extern SatState gl_tSat;

// True when both markers are set.
inline bool sat_state_initialised() {
  return gl_tSat.ucStartMarker == SAT_START_MARKER && gl_tSat.ucEndMarker == SAT_END_MARKER;
}
