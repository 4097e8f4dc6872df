// The daily protocol log: one line per frame sent or received.
#pragma once

#include "api/commands.h"

// Descriptor of the open protocol log; 0 when none.
extern int gl_iFd;
// Scratch buffer for protocol-log lines and long trace texts.
extern char gl_TmpBuf[GL_DEF_MAX_SAT_PKT_SIZE];

// Opens the day's protocol log when none is open.
void CreateSAT_ProtLogFile();
// Logs one frame: direction 1 received from the SAT, anything else sent to it. The frame is a
// NUL-terminated text; a checksum byte 0x00 ends that text early, so the byte after the terminator
// is read too (an ETX there completes the frame): the caller's buffer must hold that byte.
void LogSATProtocolMsg(const char* frame, unsigned char direction);
