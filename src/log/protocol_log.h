// SPDX-License-Identifier: MIT
// src/log: the library's logs: the protocol log (its folder, its file names, its size control),
// the trace log's size control (the trace log itself is kvl_utils/trace_log.h, written by every
// layer) and the sweep of old logs from the Log folder.
//
// The daily protocol log: one line per frame sent or received.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "state/buffer.h"

// The file name of the protocol log of day `t` ("20270103_SAT_ProtocolLog.txt"): the one place
// that names the protocol logs.
void protocol_log_day_name(const PlatTime& t, char* out, size_t size);

// Descriptor of the open protocol log; 0 when none.
extern int gl_iFd;
// Scratch buffer for protocol-log lines and long trace texts.
extern char gl_TmpBuf[GL_DEF_MAX_SAT_PKT_SIZE];
// Set once a protocol-log line or a long trace text of a frame has been composed since load,
// whether or not the log level let the text itself be written; the size control closes the
// protocol log only from then on.
extern bool gl_bTmpBufComposed;

// Opens the day's protocol log when none is open.
void CreateSAT_ProtLogFile();
// Logs one frame: direction 1 received from the SAT, anything else sent to it. The frame is a
// NUL-terminated text; a checksum byte 0x00 ends that text early, so the byte after the terminator
// is read too (an ETX there completes the frame): the caller's buffer must hold that byte.
void LogSATProtocolMsg(const char* frame, unsigned char direction);
// The same for a frame of `length` bytes, which need not be followed by any byte: the frame is
// judged as the text it holds up to its first NUL (a NUL followed by an ETX within the frame is
// a checksum of 0x00), and no byte past `length` is read.
void LogSATProtocolFrame(const char* frame, size_t length, unsigned char direction);
