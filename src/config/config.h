// src/config: SAT.ini, its default text and its loading into the state record and the catalogue.
//
// Loading SAT.ini into the state record and the catalogue timeouts.
#pragma once

#include <cstddef>

// Negative when SAT.ini is missing and cannot be created; else the final step count, 30.
int UpdateTolvexConfiguration();

// The emulator's port name (SAT_EMULATOR / SerialPortWindows), read afresh from SAT.ini into a
// zeroed 32-byte area, so at most 31 characters; the reader's result.
constexpr size_t SAT_EMULATOR_PORT_SIZE = 32;
int SAT_ReadEmulatorPort(char (&value)[SAT_EMULATOR_PORT_SIZE]);
