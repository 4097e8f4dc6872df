// SPDX-License-Identifier: MIT
// The bench's own side of the wire, written straight on the system's calls: the raw baseline that
// the library is measured against, and the clocks and counters of the measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Monotonic time in microseconds, the process's CPU time (user and system) in microseconds, and
// its peak memory (resident set, or working set under Windows) in KiB.
int64_t now_us();
int64_t cpu_us();
int64_t peak_kib();
void sleep_ms(int ms);
// Walks the system's serial port list once as the library does on Windows; the ports found, or
// -1 where there is no such list (natively).
int list_ports_once();

// A serial port opened exclusively and read and written without any time-out rule of the
// library's: a read hands over what is there, or waits at most `ms` for the first byte.
class RawPort {
 public:
  RawPort() = default;
  ~RawPort() { close(); }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  bool open(const std::string& com);  // "COM7"
  void close();
  // Writes everything; false on failure.
  bool write_all(const void* data, size_t n);
  // Reads up to n bytes: what is there, or what comes first within ms. 0 when nothing came.
  long read_some(void* data, size_t n, int ms);

 private:
#ifdef _WIN32
  void set_read_wait(int ms);
  void* handle_ = nullptr;
  int read_ms_ = -1;
#else
  int fd_ = -1;
#endif
};

}  // namespace bench
