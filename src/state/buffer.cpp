// SPDX-License-Identifier: MIT
#include "state/buffer.h"

#include <cstring>

char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

namespace {
size_t g_pktWritten = 0;  // bytes of gl_sSatPkt that may be non-zero, beyond the text area
}

void SAT_PktNoteWritten(size_t end) {
  if (end > sizeof gl_sSatPkt) end = sizeof gl_sSatPkt;
  if (end > g_pktWritten) g_pktWritten = end;
}

void SAT_PktClear() {
  const size_t n = g_pktWritten > SAT_PKT_TEXT_AREA ? g_pktWritten : SAT_PKT_TEXT_AREA;
  std::memset(gl_sSatPkt, 0, n);
  g_pktWritten = 0;
}
