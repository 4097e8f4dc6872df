// The shared command and answer buffer of the exported functions, and the command catalogue.
#pragma once

#include "kvl_sat_utils/catalogue.h"
#include "kvl_sat_utils/frame.h"

// The command and answer buffer: every export clears it, formats its command into it and returns
// its address; the answer (or the library's error text) replaces the command.
extern char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];
