// SPDX-License-Identifier: MIT
// Size control of the protocol log.
#pragma once

// Closes the protocol log and moves an oversized one to a numbered backup.
void LogSATProtocolSzCtl();
