// SPDX-License-Identifier: MIT
// What each backend (win32/, posix/) provides. Only hooks.cpp calls these; the core calls the
// plat_* functions of platform.h.
#pragma once

#include "platform/platform.h"

uint32_t plat_backend_last_error();
void plat_backend_set_last_error(uint32_t code);
size_t plat_backend_error_text(uint32_t code, char* buf, size_t size);

void plat_backend_utc_now(PlatTime* t);
void plat_backend_local_now(PlatTime* t);
bool plat_backend_perf_frequency(int64_t* ticks_per_second);
int64_t plat_backend_perf_counter();
int64_t plat_backend_system_filetime();
bool plat_backend_filetime_from_calendar(const PlatTime& t, int64_t* filetime);
void plat_backend_sleep(uint32_t ms);

bool plat_backend_stat(const char* path, PlatStat* st);
bool plat_backend_mkdir(const char* path);
bool plat_backend_rename_noreplace(const char* from, const char* to);
bool plat_backend_rename_replace(const char* from, const char* to);
bool plat_backend_remove(const char* path);
int plat_backend_remove_unused(const char* path);
bool plat_backend_set_mode(const char* path, uint32_t mode);
bool plat_backend_resolve_path(const char* path, char* out, size_t size);
PlatFind* plat_backend_find_first(const char* pattern, char* name, size_t size);
bool plat_backend_find_next(PlatFind* find, char* name, size_t size);
void plat_backend_find_close(PlatFind* find);
int plat_backend_file_write_new(const char* path, const void* data, size_t size, bool text);
FILE* plat_backend_file_open_write(const char* path, PlatWrite how);
int plat_backend_fd_open_append(const char* path);
long plat_backend_fd_write(int fd, const void* data, size_t size);
bool plat_backend_append_text(const char* path, const char* text, size_t size);
long plat_backend_fd_write_parts(int fd, const PlatTextPart* parts, size_t count);
void plat_backend_fd_close(int fd);
int plat_backend_common_appdata(char* buf, size_t size);

PlatHandle plat_backend_serial_open(const char* path);
bool plat_backend_serial_parse_mode(const char* mode, PlatLineSettings* line);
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
const char* plat_backend_com_dir();
bool plat_backend_com_device(const char* com_name, char* dev_path, size_t size);

PlatHandle plat_backend_ports_open();
bool plat_backend_ports_device(PlatHandle set, uint32_t index);
bool plat_backend_ports_port_name(PlatHandle set, uint32_t index, char* name, size_t size);
uint32_t plat_backend_ports_friendly_size(PlatHandle set, uint32_t index);
bool plat_backend_ports_friendly_read(PlatHandle set, uint32_t index, char* buf, uint32_t size);
bool plat_backend_ports_close(PlatHandle set);
void plat_backend_upper(char* text);
void* plat_backend_heap_alloc(size_t size);
void plat_backend_heap_free(void* p);

PlatHttpError plat_backend_http_post(const PlatHttpRequest& req, PlatHttpReply* reply);

PlatHandle plat_backend_lock_create(const char* name);
uint32_t plat_backend_lock_wait(PlatHandle lock, uint32_t ms);
bool plat_backend_lock_release(PlatHandle lock);
void plat_backend_lock_close(PlatHandle lock);
bool plat_backend_lock_open_to_all(char* folder, size_t size);
