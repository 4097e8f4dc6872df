// SPDX-License-Identifier: MIT
// Win32 serial ports: the communications functions of the system, called as the link needs.
#include "platform/hooked.h"

#include <windows.h>

PlatHandle plat_backend_serial_open(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? PLAT_INVALID_HANDLE : static_cast<PlatHandle>(h);
}

bool plat_serial_parse_mode(const char* mode, PlatLineSettings* line) {
  if (!mode || !line) return false;
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!BuildCommDCBA(mode, &dcb)) return false;
  line->baud = dcb.BaudRate;
  line->data_bits = dcb.ByteSize;
  line->parity = dcb.Parity;
  line->stop_bits = dcb.StopBits;
  return true;
}

bool plat_backend_serial_set_line(PlatHandle h, const PlatLineSettings& line) {
  // A cleared block with the line settings only: no hardware or software flow control.
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.fBinary = TRUE;
  dcb.BaudRate = line.baud;
  dcb.ByteSize = line.data_bits;
  dcb.Parity = line.parity;
  dcb.StopBits = line.stop_bits;
  return SetCommState(static_cast<HANDLE>(h), &dcb) != 0;
}

bool plat_backend_serial_set_queues(PlatHandle h, uint32_t in_bytes, uint32_t out_bytes) {
  return SetupComm(static_cast<HANDLE>(h), in_bytes, out_bytes) != 0;
}

void plat_backend_serial_raise_dtr_rts(PlatHandle h) {
  EscapeCommFunction(static_cast<HANDLE>(h), SETDTR);
  EscapeCommFunction(static_cast<HANDLE>(h), SETRTS);
}

bool plat_backend_serial_set_timeouts(PlatHandle h, const PlatSerialTimeouts& t) {
  COMMTIMEOUTS ct;
  ct.ReadIntervalTimeout = t.read_interval;
  ct.ReadTotalTimeoutMultiplier = t.read_total_multiplier;
  ct.ReadTotalTimeoutConstant = t.read_total_constant;
  ct.WriteTotalTimeoutMultiplier = t.write_total_multiplier;
  ct.WriteTotalTimeoutConstant = t.write_total_constant;
  return SetCommTimeouts(static_cast<HANDLE>(h), &ct) != 0;
}

void plat_backend_serial_flush(PlatHandle h) { FlushFileBuffers(static_cast<HANDLE>(h)); }

void plat_backend_serial_purge(PlatHandle h) { PurgeComm(static_cast<HANDLE>(h), PURGE_RXCLEAR | PURGE_RXABORT); }

namespace {
// Bytes waiting in the port's input queue (ClearCommError); 0 when the query fails.
DWORD queued(HANDLE h) {
  COMSTAT st;
  DWORD errors = 0;
  return ClearCommError(h, &errors, &st) ? st.cbInQue : 0;
}

bool read_file(HANDLE h, void* buf, uint32_t n, uint32_t* done) {
  DWORD got = 0;
  BOOL ok = ReadFile(h, buf, n, &got, nullptr);
  *done = got;
  return ok != 0;
}
}  // namespace

// A read of n bytes hands over what has arrived as soon as it is there, never later than the
// port's time-outs would: bytes already in the input queue are taken at once (a read of exactly
// that many does not wait out the gap after the last of them); with the queue empty, one-byte
// reads (each ending within its own 2 ms) wait for the first byte until the read's total time-out
// of n + 1 ms, and whatever followed that byte is taken with it.
bool plat_backend_serial_read(PlatHandle h, void* buf, uint32_t n, uint32_t* done) {
  HANDLE port = static_cast<HANDLE>(h);
  *done = 0;
  if (n <= 1) return read_file(port, buf, n, done);
  unsigned char* out = static_cast<unsigned char*>(buf);
  DWORD q = queued(port);
  if (q == 0) {
    const ULONGLONG until = GetTickCount64() + n + 1;
    for (;;) {
      uint32_t got = 0;
      if (!read_file(port, out, 1, &got)) return false;
      if (got == 1) break;
      if (GetTickCount64() + 2 > until) return true;  // nothing within the total time-out
    }
    *done = 1;
    q = queued(port);
    if (q == 0) return true;
  }
  uint32_t got = 0;
  const bool ok = read_file(port, out + *done, q < n - *done ? q : n - *done, &got);
  *done += got;
  return ok;
}

// One read of one byte under a total time-out of `ms`, the port's own time-outs put back after it.
bool plat_backend_serial_read_byte(PlatHandle h, void* byte, uint32_t ms, uint32_t* done) {
  HANDLE port = static_cast<HANDLE>(h);
  COMMTIMEOUTS saved;
  if (ms <= 2 || queued(port) > 0 || !GetCommTimeouts(port, &saved)) return read_file(port, byte, 1, done);
  COMMTIMEOUTS wait = saved;
  wait.ReadIntervalTimeout = 0;
  wait.ReadTotalTimeoutMultiplier = 0;
  wait.ReadTotalTimeoutConstant = ms;
  if (!SetCommTimeouts(port, &wait)) return read_file(port, byte, 1, done);
  const bool ok = read_file(port, byte, 1, done);
  SetCommTimeouts(port, &saved);
  return ok;
}

bool plat_backend_serial_write(PlatHandle h, const void* buf, uint32_t n, uint32_t* done) {
  DWORD put = 0;
  BOOL ok = WriteFile(static_cast<HANDLE>(h), buf, n, &put, nullptr);
  *done = put;
  return ok != 0;
}

bool plat_backend_serial_close(PlatHandle h) { return CloseHandle(static_cast<HANDLE>(h)) != 0; }

const char* plat_com_dir() { return ""; }
