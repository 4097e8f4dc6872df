// SPDX-License-Identifier: MIT
// src/api: the exported functions, the command session and the library state record.
//
// The building blocks shared by the exported functions.
#pragma once

#include "api/errors.h"

// Reduces a session number to the remainder of its division by 1,000,000 (truncating, so the
// sign stays), as the commands carry it.
inline int sat_reduce_session(int numeroSessao) { return numeroSessao % 1000000; }

// The longest command text that fits the buffer with the checksum byte that transmission inserts
// and the terminating zero.
constexpr long SAT_MAX_COMMAND_TEXT = 0xA00000 - 2;
