// SPDX-License-Identifier: MIT
// The device end of a serial link, for a program that plays the SAT (tolvex-emulator).
//
// The library is the client of a serial port; a program that stands in for the device holds the
// other end. That end is either a pseudo-terminal it creates itself (POSIX: the client opens its
// port side through a link such as DIR/com7), or one end of a null-modem pair that exists
// already (a com0com pair such as COM7/CNCB0 or two COMn names on Windows; a tty such as one of two
// pseudo-terminals linked by socat on POSIX), opened by its name. The shipped library never
// uses this end: it is built into the tools only (posix/device_port.cpp, win32/device_port.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatDevicePort;

// POSIX: creates a pseudo-terminal (raw, 115200 baud, its port side kept open so that the port
// stays valid between the client's opens) and links `link` to its port side, replacing what was
// there. `name` receives the port side's path. Null on failure (Windows: always), with a
// Portuguese reason in `why`.
PlatDevicePort* plat_device_port_create(const char* link, char* name, size_t name_size, char* why, size_t why_size);
// Opens an existing port as the device end: Windows "COM8", "CNCB0" or "\\.\CNCB0"; POSIX a tty
// path. Raw 8N1 at 115200 baud, no flow control. Null on failure, with the reason in `why`.
PlatDevicePort* plat_device_port_open(const char* port, char* why, size_t why_size);

// Waits at most `ms` (negative: without limit) for bytes and reads what is there, up to `n`.
// Returns the count, 0 when nothing came in time, -1 when the port failed.
long plat_device_port_read(PlatDevicePort* p, void* buf, size_t n, int ms);
// Writes what it can of `n` bytes within `ms`. Returns the count written (maybe fewer), -1 when
// the port failed.
long plat_device_port_write(PlatDevicePort* p, const void* buf, size_t n, int ms);
// Drops what was sent to the client and is still waiting unread on the client's side (the
// pseudo-terminal's port side; on a port of a pair, what is still in this end's output queue).
void plat_device_port_drop_sent(PlatDevicePort* p);
// Drops what the client sent that this end has not read yet.
void plat_device_port_drop_received(PlatDevicePort* p);
// The client is known to be gone: clears what it may have left on the port (the exclusive mode
// of a pseudo-terminal whose port side this end keeps open, which nothing else clears).
void plat_device_port_client_gone(PlatDevicePort* p);
// Closes the port; a link made by plat_device_port_create is removed when it still names it.
void plat_device_port_close(PlatDevicePort* p);

// The calling process's number (getpid, GetCurrentProcessId).
uint32_t plat_process_id();
