// SPDX-License-Identifier: MIT
// The shared command and answer buffer of the exported functions, and the command catalogue.
#pragma once

#include <cstddef>

#include "kvl_sat_utils/catalogue.h"
#include "kvl_sat_utils/frame.h"

// The command and answer buffer: every export clears it, formats its command into it and returns
// its address; the answer (or the library's error text) replaces the command.
extern char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

// The buffer is zero past the bytes that were written since it was last cleared. Whoever writes
// further than the library's own short texts notes how far, so that a clear has the effect of
// zeroing the whole buffer while it zeroes only that part (the first SAT_PKT_TEXT_AREA bytes, where
// the error and version texts lie, are always zeroed).
constexpr size_t SAT_PKT_TEXT_AREA = 4096;
// Bytes [0, end) of the buffer may hold something other than zero.
void SAT_PktNoteWritten(size_t end);
// Zeroes the buffer: afterwards every one of its bytes is zero.
void SAT_PktClear();
