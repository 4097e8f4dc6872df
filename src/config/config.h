// SPDX-License-Identifier: MIT
// src/config: SAT.ini, its default text and its loading into the state record and the catalogue.
//
// Loading SAT.ini into the state record and the catalogue timeouts.
#pragma once

#include <cstddef>
#include <cstdint>

// Negative when SAT.ini is missing and cannot be created; else the final step count, 30.
int UpdateTolvexConfiguration();

// The emulator's port name (SAT_EMULATOR / SerialPortWindows), read afresh from SAT.ini into a
// zeroed 32-byte area, so at most 31 characters; the reader's result.
constexpr size_t SAT_EMULATOR_PORT_SIZE = 32;
int SAT_ReadEmulatorPort(char (&value)[SAT_EMULATOR_PORT_SIZE]);

// The remote mode's settings, from the [HUB] section of SAT.ini (normally absent: then all zero,
// and every call goes to the local SAT).
constexpr int SAT_HUB_DEFAULT_TIMEOUT_SEC = 10;
struct SatHubConfig {
  int32_t bHubEnabled;     // HUB / Enable: "1" forwards every command to the hub
  char strHubUrl[128];     // HUB / Url: the hub's address, "http://host:port" or "https://..."
  char strHubToken[128];   // HUB / Token: this client's token (never traced)
  int32_t iHubTimeoutSec;  // HUB / Timeout: seconds granted beyond the command's own time-out
};
extern SatHubConfig gl_tHub;
