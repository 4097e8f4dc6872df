// SPDX-License-Identifier: MIT
// A scripted SAT on a fake serial port, installed through the platform hooks, with a fake clock
// that only moves when the link reads, sleeps or the script says so. Reads keep the Win32
// timeout meaning: a read of n bytes that finds nothing within n + 1 ms returns empty after
// n + 1 ms; data that arrives within that time ends the read at its arrival.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "log/protocol_log.h"
#include "state/state.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace fake_sat {

// One burst from the device: available `delay_ms` after the library's `after_writes`-th write
// call (0: after the script started). `fail` makes the read that meets it fail (device gone).
struct Chunk {
  std::string bytes;
  int after_writes = 0;
  int64_t delay_ms = 0;
  bool fail = false;
};

struct Write {
  std::string bytes;
  int64_t at_ms;
};

struct State {
  int64_t now_ns = 1000000000;  // never reset, so the link's clock only runs forward
  int64_t start_ms = 0;
  std::vector<Chunk> script;
  size_t next = 0;    // the chunk being delivered
  size_t offset = 0;  // bytes of it already delivered
  std::vector<Write> writes;
  std::vector<int64_t> write_call_ms;  // time of every write call, for the triggers
  std::vector<uint32_t> sleeps;
  uint32_t write_limit = UINT32_MAX;  // bytes the port takes in all; beyond it writes stall
  uint32_t written_total = 0;
  std::vector<std::string> opened;
};

inline State& st() {
  static State s;
  return s;
}

inline int64_t now_ms() { return st().now_ns / 1000000; }
inline void advance_ms(int64_t ms) { st().now_ns += ms * 1000000; }

// The time at which chunk `i` becomes available, or -1 while its trigger has not happened.
inline int64_t available_at(const Chunk& c) {
  State& s = st();
  if (c.after_writes == 0) return s.start_ms + c.delay_ms;
  if (static_cast<size_t>(c.after_writes) > s.write_call_ms.size()) return -1;
  return s.write_call_ms[static_cast<size_t>(c.after_writes) - 1] + c.delay_ms;
}

inline bool read(PlatHandle, void* buf, uint32_t n, uint32_t* done) {
  State& s = st();
  *done = 0;
  const int64_t limit = now_ms() + n + 1;
  if (s.next < s.script.size()) {
    const Chunk& c = s.script[s.next];
    int64_t at = available_at(c);
    if (at >= 0 && at <= limit) {
      if (at > now_ms()) st().now_ns = at * 1000000;
      if (c.fail) return false;
      size_t take = c.bytes.size() - s.offset;
      if (take > n) take = n;
      std::memcpy(buf, c.bytes.data() + s.offset, take);
      s.offset += take;
      if (s.offset == c.bytes.size()) {
        ++s.next;
        s.offset = 0;
      }
      *done = static_cast<uint32_t>(take);
      return true;
    }
  }
  st().now_ns = limit * 1000000;
  return true;
}

inline bool write(PlatHandle, const void* buf, uint32_t n, uint32_t* done) {
  State& s = st();
  uint32_t room = s.write_limit - s.written_total;
  uint32_t take = n < room ? n : room;
  if (take == 0) {
    advance_ms(n + 1000);  // the port's write time-out
    *done = 0;
    return true;
  }
  s.written_total += take;
  s.writes.push_back({std::string(static_cast<const char*>(buf), take), now_ms()});
  s.write_call_ms.push_back(now_ms());
  *done = take;
  return true;
}

inline PlatHandle open(const char* path) {
  st().opened.push_back(path);
  return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x1234));
}
inline bool close(PlatHandle) { return true; }
inline bool perf_frequency(int64_t* f) {
  *f = 1000000000;
  return true;
}
inline int64_t perf_counter() { return st().now_ns; }
inline void sleep(uint32_t ms) {
  st().sleeps.push_back(ms);
  advance_ms(ms);
}

// Starts a new script (the clock goes on from where it is).
inline void reset(std::vector<Chunk> script) {
  State& s = st();
  int64_t keep = s.now_ns;
  s = State{};
  s.now_ns = keep;
  s.start_ms = now_ms();
  s.script = std::move(script);
}

// All bytes the library wrote, in order.
inline std::string written() {
  std::string all;
  for (const Write& w : st().writes) all += w.bytes;
  return all;
}

// The hooks: fake time for the logs, the fake clock, sleep and port.
inline PlatHooks hooks() {
  PlatHooks h = tolvex_test::fake_time_hooks();
  h.perf_frequency = perf_frequency;
  h.perf_counter = perf_counter;
  h.sleep = sleep;
  h.serial_open = open;
  h.serial_read = read;
  h.serial_write = write;
  h.serial_close = close;
  return h;
}

// A frame STX payload CKS ETX with the right (or a wrong) checksum.
inline std::string frame(const std::string& payload, bool good = true) {
  unsigned char sum = 0;
  for (unsigned char c : payload) sum = static_cast<unsigned char>(sum + c);
  if (sum == 0x03) sum = 0x04;
  if (!good) sum = static_cast<unsigned char>(sum + 1 == 0x03 ? sum + 2 : sum + 1);
  return std::string("\x02") + payload + static_cast<char>(sum) + "\x03";
}

// Forgets the protocol log of an earlier test.
inline void close_protocol_log() {
  if (gl_iFd != 0) plat_fd_close(gl_iFd);
  gl_iFd = 0;
  gl_tSat = SatState{};
}

}  // namespace fake_sat
