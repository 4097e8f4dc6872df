// SPDX-License-Identifier: MIT
// The calls a test can replace (the hook table, PlatHooks of platform.h): each goes to the test's
// hook when one is installed, else to the backend's own version (hooked.h). Every other platform
// call is defined by the backend itself.
#include "platform/hooked.h"

#include <cctype>
#include <cstring>

namespace {
const PlatHooks* g_hooks = nullptr;

// The fake port list's device set: one static marker, so that any valid-looking handle serves.
char g_fake_set_marker;
PlatHandle const FAKE_SET = &g_fake_set_marker;

const PlatPortEntry* fake_entry(PlatHandle set, uint32_t index) {
  if (set != FAKE_SET || index >= g_hooks->port_count) return nullptr;
  return &g_hooks->ports[index];
}
bool fake_ports() { return g_hooks && g_hooks->use_fake_ports; }
bool fake_serial() { return g_hooks && g_hooks->serial_open; }
}  // namespace

void plat_set_hooks(const PlatHooks* hooks) { g_hooks = hooks; }
const PlatHooks* plat_hooks() { return g_hooks; }

void plat_utc_now(PlatTime* t) {
  if (g_hooks && g_hooks->utc_now) return g_hooks->utc_now(t);
  plat_backend_utc_now(t);
}
void plat_local_now(PlatTime* t) {
  if (g_hooks && g_hooks->local_now) return g_hooks->local_now(t);
  plat_backend_local_now(t);
}
bool plat_perf_frequency(int64_t* f) {
  if (g_hooks && g_hooks->perf_frequency) return g_hooks->perf_frequency(f);
  return plat_backend_perf_frequency(f);
}
int64_t plat_perf_counter() {
  if (g_hooks && g_hooks->perf_counter) return g_hooks->perf_counter();
  return plat_backend_perf_counter();
}
int64_t plat_system_filetime() {
  if (g_hooks && g_hooks->system_filetime) return g_hooks->system_filetime();
  return plat_backend_system_filetime();
}
void plat_sleep(uint32_t ms) {
  if (g_hooks && g_hooks->sleep) return g_hooks->sleep(ms);
  plat_backend_sleep(ms);
}

PlatHandle plat_serial_open(const char* path) {
  if (!path) return PLAT_INVALID_HANDLE;
  if (fake_serial()) return g_hooks->serial_open(path);
  return plat_backend_serial_open(path);
}
bool plat_serial_set_line(PlatHandle h, const PlatLineSettings& line) {
  return fake_serial() ? true : plat_backend_serial_set_line(h, line);
}
bool plat_serial_set_queues(PlatHandle h, uint32_t in_bytes, uint32_t out_bytes) {
  return fake_serial() ? true : plat_backend_serial_set_queues(h, in_bytes, out_bytes);
}
void plat_serial_raise_dtr_rts(PlatHandle h) {
  if (!fake_serial()) plat_backend_serial_raise_dtr_rts(h);
}
bool plat_serial_set_timeouts(PlatHandle h, const PlatSerialTimeouts& t) {
  return fake_serial() ? true : plat_backend_serial_set_timeouts(h, t);
}
void plat_serial_flush(PlatHandle h) {
  if (!fake_serial()) plat_backend_serial_flush(h);
}
void plat_serial_purge(PlatHandle h) {
  if (fake_serial()) {
    if (g_hooks->serial_purge) g_hooks->serial_purge(h);
    return;
  }
  plat_backend_serial_purge(h);
}
bool plat_serial_read(PlatHandle h, void* buf, uint32_t n, uint32_t* done) {
  if (fake_serial() && g_hooks->serial_read) return g_hooks->serial_read(h, buf, n, done);
  return plat_backend_serial_read(h, buf, n, done);
}
bool plat_serial_read_byte(PlatHandle h, void* byte, uint32_t ms, uint32_t* done) {
  if (fake_serial()) return plat_serial_read(h, byte, 1, done);
  return plat_backend_serial_read_byte(h, byte, ms, done);
}
bool plat_serial_write(PlatHandle h, const void* buf, uint32_t n, uint32_t* done) {
  if (fake_serial() && g_hooks->serial_write) return g_hooks->serial_write(h, buf, n, done);
  return plat_backend_serial_write(h, buf, n, done);
}
bool plat_serial_close(PlatHandle h) {
  if (fake_serial() && g_hooks->serial_close) return g_hooks->serial_close(h);
  return plat_backend_serial_close(h);
}

PlatHandle plat_ports_open() { return fake_ports() ? FAKE_SET : plat_backend_ports_open(); }
bool plat_ports_device(PlatHandle set, uint32_t index) {
  if (fake_ports()) return fake_entry(set, index) != nullptr;
  return plat_backend_ports_device(set, index);
}
bool plat_ports_port_name(PlatHandle set, uint32_t index, char* name, size_t size) {
  if (!name || size == 0) return false;
  if (fake_ports()) {
    const PlatPortEntry* e = fake_entry(set, index);
    if (!e || !e->port_name) return false;
    size_t n = std::strlen(e->port_name);
    if (n >= size) n = size - 1;  // a registry read into a short area keeps what fits
    std::memcpy(name, e->port_name, n);
    name[n] = '\0';
    return true;
  }
  return plat_backend_ports_port_name(set, index, name, size);
}
uint32_t plat_ports_friendly_size(PlatHandle set, uint32_t index) {
  if (fake_ports()) {
    const PlatPortEntry* e = fake_entry(set, index);
    return (e && e->friendly) ? static_cast<uint32_t>(std::strlen(e->friendly) + 1) : 0;
  }
  return plat_backend_ports_friendly_size(set, index);
}
bool plat_ports_friendly_read(PlatHandle set, uint32_t index, char* buf, uint32_t size) {
  if (!buf || size == 0) return false;
  if (fake_ports()) {
    const PlatPortEntry* e = fake_entry(set, index);
    if (!e || !e->friendly || e->friendly_read_fails) return false;
    size_t n = std::strlen(e->friendly);
    if (n >= size) n = size - 1;
    std::memcpy(buf, e->friendly, n);
    buf[n] = '\0';
    return true;
  }
  return plat_backend_ports_friendly_read(set, index, buf, size);
}
bool plat_ports_close(PlatHandle set) { return fake_ports() ? set == FAKE_SET : plat_backend_ports_close(set); }
void* plat_heap_alloc(size_t size) {
  if (g_hooks && g_hooks->heap_alloc_fails && g_hooks->heap_alloc_fails(size)) return nullptr;
  return plat_backend_heap_alloc(size);
}

PlatHandle plat_lock_create(const char* name) {
  if (name && g_hooks && g_hooks->lock_name) name = g_hooks->lock_name(name);
  return name ? plat_backend_lock_create(name) : nullptr;
}
uint32_t plat_lock_wait(PlatHandle lock, uint32_t ms) {
  if (g_hooks && g_hooks->lock_wait_ms) ms = g_hooks->lock_wait_ms(ms);
  return plat_backend_lock_wait(lock, ms);
}
