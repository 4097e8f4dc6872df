// SPDX-License-Identifier: MIT
// The device side of the SAT serial protocol on the device end of a serial link (a
// pseudo-terminal of its own, or one port of a null-modem pair; platform/device_port.h): takes a
// command frame piece by piece with ACKs, checks it, and sends its answer in acknowledged pieces,
// sending again after a NAK, with the faults a test asks for. Every byte is recorded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "answers.h"
#include "platform/device_port.h"

struct Faults {
  int bad_checksum = 0;          // sendings with a wrong checksum, from the first of each answer
  size_t stall_after = 0;        // a sending stops after this many bytes (0: never)
  int stall_sendings = 1;        // how many sendings stall
  std::string stray_before_stx;  // bytes sent before the first sending's STX
  int nak_piece = 0;             // answer NAK to this piece of a command (1 = the first)
  bool no_answer = false;        // take the command, never answer
  int delay_ms = 0;              // wait before the answer
  size_t answer_size = 0;        // make the answer frame this long (0: as it comes)
  std::string stray_during_ack;  // bytes sent before each ACK of a command piece
  size_t vanish_after = 0;       // the device goes away after sending this many answer bytes
};

struct Device {
  PlatDevicePort* port = nullptr;
  FILE* record = nullptr;
  Faults faults;
  AnswerBook book;
  int64_t start_us = 0;
  int commands = 0;        // commands taken so far
  std::string pending;     // bytes of the next command that came while an answer was sent
  std::string state_file;  // where the state is kept after each command ("": nowhere)
};

// Serves one command: waits for its frame (at most `wait_ms`, negative: no limit), answers it.
// Returns false when no command came in time; exits the program when the device vanishes.
bool device_serve_one(Device* d, int wait_ms);

// Writes an event line into the record.
#if defined(__MINGW32__)
void device_note(Device* d, const char* fmt, ...) __attribute__((format(gnu_printf, 2, 3)));
#else
void device_note(Device* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#endif

// Microseconds of a monotonic clock.
int64_t device_clock_us();
