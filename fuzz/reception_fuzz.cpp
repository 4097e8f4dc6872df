// SPDX-License-Identifier: MIT
// Receiving and sending frames against any device: the device's bytes come from the fuzz input
// through a fake serial port whose clock moves with every read, write and sleep.
//  - receive: cSerialReadBufW into the 10 MiB command buffer (or a small heap buffer of exactly
//    the stated size); the result is -1 or a terminated payload of the frame's length, and the
//    library answers with ACK and NAK only.
//  - send: a command frame from the input through cSerialWriteBufW, the device answering with
//    ACK, NAK or anything else from the rest of the input.
//
// Input: a flag byte (bit 0: send, else receive; bit 1: full trace log; bit 2: the port takes no
// more bytes after the first write (send) / a small answer buffer (receive); bit 3: the port
// fails once the device's bytes are used up), a byte that limits each read (0: no limit), then:
//  receive: the device's bytes; 0x10 0x10 is a byte 0x10, 0x10 0xF0..0xFF the last byte again
//  (n - 0xEF) * 4096 times, any other 0x10 n a pause of n * 8 ms. The device sends at most
//  kDeviceBytes in all (several pieces of 16384), so that a run stays in the thousands a second;
//  answers beyond the 10 MiB buffers are the integration scenarios' matter.
//  send: two bytes of payload length, the payload (repeated to that length), then the device's
//  bytes as above.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/buffer.h"
#include "log/protocol_log.h"
#include "link/receive.h"
#include "link/transmit.h"
#include "fuzz_support.h"

namespace {

struct Burst {
  std::string bytes;
  int64_t pause_ms;  // before the bytes become available
};

struct Port {
  int64_t now_ns = 1000000000;
  std::vector<Burst> device;
  size_t next = 0, offset = 0;
  bool available = false;    // the current burst's pause is over
  int64_t available_at = 0;  // ms
  uint32_t read_limit = 0;   // bytes per read early in a burst, 0 for any
  bool fail_at_end = false;
  bool stall_after_first = false;
  int writes = 0;
  int64_t progress_ms = 0;  // when the device last handed over bytes or the run began
  std::string written;
};
Port port;

int64_t now_ms() { return port.now_ns / 1000000; }
void advance_ms(int64_t ms) { port.now_ns += ms * 1000000; }

// Every port call moves the clock, and the library gives up within seconds of the device falling
// silent: a loop that keeps waiting shows as a crash here, not as a time-out of the run.
void count_call() {
  if (now_ms() - port.progress_ms > 600000) std::abort();
}

bool read(PlatHandle, void* buf, uint32_t n, uint32_t* done) {
  count_call();
  *done = 0;
  while (port.next < port.device.size() && port.offset == port.device[port.next].bytes.size()) {
    ++port.next;
    port.offset = 0;
    port.available = false;
  }
  if (port.next >= port.device.size()) {
    if (port.fail_at_end) return false;
    advance_ms(static_cast<int64_t>(n) + 1);  // nothing comes: the read's whole time-out passes
    return true;
  }
  const Burst& b = port.device[port.next];
  if (!port.available) {
    port.available = true;
    port.available_at = now_ms() + b.pause_ms;
  }
  const int64_t limit = now_ms() + static_cast<int64_t>(n) + 1;
  if (port.available_at > limit) {
    port.now_ns = limit * 1000000;
    return true;
  }
  if (port.available_at > now_ms()) port.now_ns = port.available_at * 1000000;
  size_t take = b.bytes.size() - port.offset;
  if (take > n) take = n;
  // A trickle over the first 2 KiB of a burst only, so that a long burst stays quick to run.
  if (port.read_limit && port.offset < 2048 && take > port.read_limit) take = port.read_limit;
  std::memcpy(buf, b.bytes.data() + port.offset, take);
  port.offset += take;
  *done = static_cast<uint32_t>(take);
  advance_ms(1);
  port.progress_ms = now_ms();
  return true;
}

bool write(PlatHandle, const void* buf, uint32_t n, uint32_t* done) {
  count_call();
  *done = 0;
  if (port.stall_after_first && port.writes > 0) {
    advance_ms(static_cast<int64_t>(n) + 1000);  // the port's write time-out
    return true;
  }
  ++port.writes;
  if (port.written.size() < 4096) port.written.append(static_cast<const char*>(buf), n < 64 ? n : 64);
  *done = n;
  return true;
}

PlatHandle open(const char*) { return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x5a7)); }
bool close(PlatHandle) { return true; }
bool perf_frequency(int64_t* f) {
  *f = 1000000000;
  return true;
}
int64_t perf_counter() {
  count_call();
  port.now_ns += 1000;  // a microsecond per clock reading
  return port.now_ns;
}
void sleep(uint32_t ms) {
  count_call();
  advance_ms(ms);
}

// The device's bytes with their pauses.
constexpr size_t kDeviceBytes = 8 * 16384 + 64;

std::vector<Burst> parse_device(const std::string& s) {
  std::vector<Burst> out(1, Burst{std::string(), 0});
  size_t room = kDeviceBytes > s.size() ? kDeviceBytes - s.size() : 0;  // for the repeats
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0x10 || i + 1 == s.size()) {
      out.back().bytes += s[i];
      continue;
    }
    const unsigned char n = static_cast<unsigned char>(s[++i]);
    if (n == 0x10) {
      out.back().bytes += '\x10';
      continue;
    }
    if (n >= 0xF0 && !out.back().bytes.empty()) {  // the last byte again, up to 64 KiB of it
      const size_t times = static_cast<size_t>(n - 0xEF) * 4096;
      out.back().bytes.append(times < room ? times : room, out.back().bytes.back());
      room -= times < room ? times : room;
      continue;
    }
    out.push_back(Burst{std::string(), static_cast<int64_t>(n) * 8});
  }
  return out;
}

size_t last_frame_len = 0;  // bytes of gl_sSatPkt the last send used

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static PlatHooks hooks = [] {
    PlatHooks h = fuzz_support::time_hooks();
    h.perf_frequency = perf_frequency;
    h.perf_counter = perf_counter;
    h.sleep = sleep;
    h.serial_open = open;
    h.serial_read = read;
    h.serial_write = write;
    h.serial_close = close;
    return h;
  }();
  plat_set_hooks(&hooks);
  fuzz_support::null_day_file("SAT_ProtocolLog.txt");  // the frames' protocol log
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::Input in(data, size);
  const uint8_t flags = in.byte();
  const int64_t keep = port.now_ns;
  port = Port{};
  port.now_ns = keep;
  port.progress_ms = now_ms();
  port.read_limit = in.byte();
  port.fail_at_end = flags & 8;
  fuzz_support::trace_log(flags & 2 ? 31 : 1);
  PlatHandle h = plat_serial_open("fuzz");

  if (!(flags & 1)) {
    port.device = parse_device(in.rest());
    int rc;
    if (flags & 4) {
      const int small = 1 + port.read_limit;
      std::unique_ptr<char[]> buf(new char[small]);
      rc = cSerialReadBufW(buf.get(), small, &h, 1);
      if (rc >= 0 && (rc < 2 || rc - 2 >= small || buf[rc - 2] != '\0')) std::abort();
    } else {
      rc = cSerialReadBufW(gl_sSatPkt, GL_DEF_MAX_SAT_PKT_SIZE, &h, 1);
      if (rc >= 0 && (rc < 2 || gl_sSatPkt[rc - 2] != '\0')) std::abort();
    }
    if (rc < -1) std::abort();
    for (char c : port.written)
      if (c != '\x06' && c != '\x15') std::abort();  // ACK and NAK only
    return 0;
  }

  // Send: STX payload ETX in the command buffer, followed by zeros as the library leaves it.
  port.stall_after_first = flags & 4;
  const size_t want = (static_cast<size_t>(in.byte()) | static_cast<size_t>(in.byte()) << 8) * 2;
  const std::string seed = in.until('\0');
  port.device = parse_device(in.rest());
  std::memset(gl_sSatPkt, 0, last_frame_len + 2);
  gl_sSatPkt[0] = '\x02';
  size_t n = 1;
  while (!seed.empty() && n - 1 < want) {
    const size_t k = seed.size() < want - (n - 1) ? seed.size() : want - (n - 1);
    std::memcpy(gl_sSatPkt + n, seed.data(), k);
    n += k;
  }
  gl_sSatPkt[n++] = '\x03';
  last_frame_len = n;
  const int rc = cSerialWriteBufW(gl_sSatPkt, static_cast<int>(n), &h);
  if (rc != static_cast<int>(n) + 1 && rc != -1 && rc != -1005 && rc != -1007) std::abort();
  return 0;
}
