// SPDX-License-Identifier: MIT
// One complete exchange with the SAT under the named lock.
#pragma once

// The name of the lock shared by every process that loads the library.
#define SAT_SESSION_MUTEX_NAME "Global My shared memory mutex"
// How long a caller waits for the lock, in ms.
constexpr unsigned SAT_SESSION_LOCK_WAIT_MS = 3000;

// Sends the framed command in `buffer` (gl_sSatPkt) and receives the answer into it, waiting up
// to `timeout` seconds. Not negative: the buffer holds the answer. Negative: it holds the
// library's error text ("SAT Erro[...").
int Communicate(char* buffer, int timeout);

// Traces the system's last error code and its message text.
void printGetLastError();
