// SPDX-License-Identifier: MIT
// Win32 device end: one port of a null-modem pair (com0com's CNCB0, or a COMn name), opened by
// its name. A read waits for its first byte in one one-byte read under a total time-out and then
// takes what is queued behind it; the time-outs are set only when they change.
#include "platform/device_port.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

struct PlatDevicePort {
  HANDLE h = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS set = {};  // the time-outs in force
  bool any_set = false;
};

namespace {
void say(char* why, size_t size, const char* port, DWORD code) {
  if (!why || !size) return;
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  for (char* c = text; *c; ++c)
    if (*c == '\r' || *c == '\n') *c = ' ';
  std::snprintf(why, size, "não foi possível abrir a porta %s: erro %lu %s", port, static_cast<unsigned long>(code),
                text);
}

bool use_timeouts(PlatDevicePort* p, DWORD read_constant, DWORD write_constant, bool immediate) {
  COMMTIMEOUTS t = {};
  if (immediate) {
    t.ReadIntervalTimeout = MAXDWORD;  // with no totals: what is there, at once
  } else {
    t.ReadTotalTimeoutConstant = read_constant;
  }
  t.WriteTotalTimeoutConstant = write_constant;
  if (p->any_set && std::memcmp(&t, &p->set, sizeof t) == 0) return true;
  if (!SetCommTimeouts(p->h, &t)) return false;
  p->set = t;
  p->any_set = true;
  return true;
}

DWORD queued(HANDLE h) {
  COMSTAT st;
  DWORD errors = 0;
  return ClearCommError(h, &errors, &st) ? st.cbInQue : 0;
}
}  // namespace

PlatDevicePort* plat_device_port_create(const char*, char*, size_t, char* why, size_t why_size) {
  if (why && why_size)
    std::snprintf(why, why_size, "no Windows o emulador usa uma porta de um par (--port CNCB0 ou --port COM8)");
  return nullptr;
}

PlatDevicePort* plat_device_port_open(const char* port, char* why, size_t why_size) {
  char path[MAX_PATH];
  if (std::strncmp(port, "\\\\", 2) == 0)
    std::snprintf(path, sizeof path, "%s", port);
  else
    std::snprintf(path, sizeof path, "\\\\.\\%s", port);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    say(why, why_size, port, GetLastError());
    return nullptr;
  }
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.fBinary = TRUE;
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  SetCommState(h, &dcb);
  SetupComm(h, 1 << 16, 1 << 16);
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  auto* p = new (std::nothrow) PlatDevicePort;
  if (!p) {
    CloseHandle(h);
    return nullptr;
  }
  p->h = h;
  return p;
}

long plat_device_port_read(PlatDevicePort* p, void* buf, size_t n, int ms) {
  if (n == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buf);
  DWORD got = 0;
  if (queued(p->h) == 0) {
    if (ms == 0) return 0;
    // Total 0 with no interval waits without limit, as the negative `ms` asks.
    if (!use_timeouts(p, ms < 0 ? 0 : static_cast<DWORD>(ms), 5000, false)) return -1;
    if (!ReadFile(p->h, out, 1, &got, nullptr)) return -1;
    if (got == 0) return 0;
  }
  const DWORD q = queued(p->h);
  if (q == 0) return static_cast<long>(got);
  DWORD more = 0;
  const DWORD want = static_cast<DWORD>(n - got < q ? n - got : q);
  if (!use_timeouts(p, 0, 5000, true)) return -1;
  if (!ReadFile(p->h, out + got, want, &more, nullptr)) return got ? static_cast<long>(got) : -1;
  return static_cast<long>(got + more);
}

long plat_device_port_write(PlatDevicePort* p, const void* buf, size_t n, int ms) {
  DWORD put = 0;
  const DWORD limit = ms < 0 ? 0 : static_cast<DWORD>(ms);
  if (!use_timeouts(p, p->set.ReadTotalTimeoutConstant, limit, p->set.ReadIntervalTimeout == MAXDWORD)) return -1;
  if (!WriteFile(p->h, buf, static_cast<DWORD>(n), &put, nullptr)) return -1;
  return static_cast<long>(put);
}

void plat_device_port_drop_sent(PlatDevicePort* p) { PurgeComm(p->h, PURGE_TXCLEAR); }

void plat_device_port_drop_received(PlatDevicePort* p) { PurgeComm(p->h, PURGE_RXCLEAR); }

// A port of a pair keeps nothing of a client that went away.
void plat_device_port_client_gone(PlatDevicePort*) {}

void plat_device_port_close(PlatDevicePort* p) {
  if (!p) return;
  CloseHandle(p->h);
  delete p;
}

uint32_t plat_process_id() { return GetCurrentProcessId(); }
