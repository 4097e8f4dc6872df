// The building blocks shared by the exported functions.
#pragma once

// Reduces a session number to the remainder of its division by 1,000,000 (truncating, so the
// sign stays), as the commands carry it.
inline int sat_reduce_session(int numeroSessao) { return numeroSessao % 1000000; }

// The longest command text that fits the buffer with the checksum byte that transmission inserts
// and the terminating zero.
constexpr long SAT_MAX_COMMAND_TEXT = 0xA00000 - 2;

// Result of a command refused because its text would not fit the buffer.
constexpr int SAT_API_ERR_CMD_TOO_LONG = -2005;
