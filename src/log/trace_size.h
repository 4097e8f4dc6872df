// SPDX-License-Identifier: MIT
// Size control of the trace log, and the numbered backup names that both size controls use.
#pragma once

#include <cstddef>

// Moves today's trace file (the log settings' file name) to its first free backup name
// "<file>_bkp_NN.log" when it is larger than the size limit. Returns the size measured
// (-1 when the file is missing).
int TraleFileLogSzCtl();

// The first of "<file>_bkp_00<ext>", "<file>_bkp_01<ext>", ... that is missing or empty, into
// `out`. False when no name fits `size`.
bool KVL_FirstFreeBackupName(const char* file, const char* ext, char* out, size_t size);
