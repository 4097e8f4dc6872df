// SPDX-License-Identifier: MIT
// The backend's own version of each platform call that a test can replace (utc_now, sleep, the
// serial port, the port list, the heap, the named lock's name and wait): platform/hooks.cpp calls
// the test's hook when one is installed, else these. Each backend (win32/, posix/) defines them;
// it defines every other call of platform.h under its own name.
#pragma once

#include "platform/platform.h"

void plat_backend_utc_now(PlatTime* t);
void plat_backend_local_now(PlatTime* t);
bool plat_backend_perf_frequency(int64_t* ticks_per_second);
int64_t plat_backend_perf_counter();
int64_t plat_backend_system_filetime();
void plat_backend_sleep(uint32_t ms);
PlatHandle plat_backend_serial_open(const char* path);
bool plat_backend_serial_set_line(PlatHandle h, const PlatLineSettings& line);
bool plat_backend_serial_set_queues(PlatHandle h, uint32_t in_bytes, uint32_t out_bytes);
void plat_backend_serial_raise_dtr_rts(PlatHandle h);
bool plat_backend_serial_set_timeouts(PlatHandle h, const PlatSerialTimeouts& t);
void plat_backend_serial_flush(PlatHandle h);
void plat_backend_serial_purge(PlatHandle h);
bool plat_backend_serial_read(PlatHandle h, void* buf, uint32_t n, uint32_t* done);
bool plat_backend_serial_write(PlatHandle h, const void* buf, uint32_t n, uint32_t* done);
bool plat_backend_serial_read_byte(PlatHandle h, void* byte, uint32_t ms, uint32_t* done);
bool plat_backend_serial_close(PlatHandle h);
PlatHandle plat_backend_ports_open();
bool plat_backend_ports_device(PlatHandle set, uint32_t index);
bool plat_backend_ports_port_name(PlatHandle set, uint32_t index, char* name, size_t size);
uint32_t plat_backend_ports_friendly_size(PlatHandle set, uint32_t index);
bool plat_backend_ports_friendly_read(PlatHandle set, uint32_t index, char* buf, uint32_t size);
bool plat_backend_ports_close(PlatHandle set);
void* plat_backend_heap_alloc(size_t size);
PlatHandle plat_backend_lock_create(const char* name);
uint32_t plat_backend_lock_wait(PlatHandle lock, uint32_t ms);
