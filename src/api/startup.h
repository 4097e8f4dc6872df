// SPDX-License-Identifier: MIT
// The library's lazy start-up: the first call builds the state record (state/state.h), every
// later call runs the log size controls and reloads SAT.ini when its modification time changed.
#pragma once

// Start-up and per-call refresh, run at the start of every export. 0 when this call initialised
// the record, 1 when it was initialised already.
int init_global_sat_struct();
