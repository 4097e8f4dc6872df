// SPDX-License-Identifier: MIT
// The emulated SAT's side of the wire protocol.
#include "device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "api/tool_interface.h"
#include "platform/platform.h"

namespace {
constexpr int REPLY_WAIT_MS = 5000;  // how long the device waits for the library's ACK or NAK
constexpr int STALL_WAIT_MS = 20000;
constexpr int SENDINGS = 3;

int64_t now_us() { return device_clock_us(); }

void record_bytes(Device* d, const char* dir, const unsigned char* p, size_t n) {
  if (!d->record || n == 0) return;
  int64_t t = now_us() - d->start_us;
  std::fprintf(d->record, "%lld.%03lld %s", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000), dir);
  for (size_t i = 0; i < n; ++i) std::fprintf(d->record, " %02X", p[i]);
  std::fputc('\n', d->record);
  std::fflush(d->record);
}

// A client that died with the port open leaves the exclusive mode it set on the terminal: on a
// pseudo-terminal, whose port side this device keeps open, nothing else clears it, and every
// later open but root's would be refused as busy. Called when the client is known to be gone.
void release_exclusive(Device* d) { plat_device_port_client_gone(d->port); }

[[noreturn]] void vanish(Device* d) {
  plat_sleep(300);  // let the library take what was sent, then go away in the middle of the frame
  device_note(d, "vanish");
  plat_device_port_close(d->port);
  std::exit(0);
}

// Writes all of `data` within the reply wait; false when the library stopped reading.
bool put(Device* d, const std::string& data, size_t from = 0, size_t to = std::string::npos) {
  if (to > data.size()) to = data.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t at = from;
  while (at < to) {
    const long w = plat_device_port_write(d->port, p + at, to - at, REPLY_WAIT_MS);
    if (w <= 0) return false;
    record_bytes(d, "TX", p + at, static_cast<size_t>(w));
    at += static_cast<size_t>(w);
  }
  return true;
}

// Reads what arrives within `ms` (negative: no limit) into `out`; false on time-out.
// A port that fails (the other end of a pair gone) ends the device.
bool get(Device* d, std::string* out, int ms) {
  unsigned char buf[65536];
  const long r = plat_device_port_read(d->port, buf, sizeof buf, ms);
  if (r < 0) {
    device_note(d, "port failed");
    plat_device_port_close(d->port);
    std::exit(1);
  }
  if (r == 0) return false;
  record_bytes(d, "RX", buf, static_cast<size_t>(r));
  out->assign(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  return true;
}

// The library's answer byte to a piece: ACK, NAK, or 0 on time-out (other bytes are skipped).
// An STX means that the client went away and a new one sends its command: STX is returned and
// the bytes from it on are kept for the next command.
unsigned char reply(Device* d, int wait_ms = REPLY_WAIT_MS) {
  int64_t until = now_us() + wait_ms * 1000LL;
  for (;;) {
    int left = static_cast<int>((until - now_us()) / 1000);
    std::string in;
    if (left <= 0 || !get(d, &in, left)) return 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const char c = in[i];
      if (c == SAT_ACK || c == SAT_NAK) {
        // What came with the answer byte in the same read (the next command) is kept.
        d->pending = in.substr(i + 1);
        return static_cast<unsigned char>(c);
      }
      if (c == static_cast<char>(SAT_STX)) {
        d->pending = in.substr(i);
        return SAT_STX;
      }
    }
  }
}

std::string make_frame(const std::string& payload, bool bad) {
  unsigned char sum = SAT_API_PayloadCks(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
  if (bad) sum = SAT_API_CksRule(static_cast<unsigned char>(sum + 1));
  return std::string(1, static_cast<char>(SAT_STX)) + payload + static_cast<char>(sum) + static_cast<char>(SAT_ETX);
}

enum class Sent { Acked, Naked, Lost, Resync };

// One sending of the answer frame, piece by piece.
Sent send_frame(Device* d, const std::string& f, size_t stall_at, size_t* sent_total) {
  for (size_t pos = 0; pos < f.size();) {
    size_t end = std::min(pos + static_cast<size_t>(SAT_PIECE_SIZE), f.size());
    if (stall_at > pos && stall_at < end) {
      put(d, f, pos, stall_at);
      device_note(d, "stall after %zu bytes", stall_at);
      // The library notices the stall when its read of the piece's rest ends: up to ~16 s.
      const unsigned char r = reply(d, STALL_WAIT_MS);
      return r == SAT_NAK ? Sent::Naked : r == SAT_STX ? Sent::Resync : Sent::Lost;
    }
    const size_t gone_at = d->faults.vanish_after;
    if (gone_at && *sent_total + (end - pos) >= gone_at) {
      put(d, f, pos, pos + (gone_at - *sent_total));
      vanish(d);
    }
    if (!put(d, f, pos, end)) return Sent::Lost;
    *sent_total += end - pos;
    pos = end;
    unsigned char r = reply(d);
    if (r == SAT_NAK) return Sent::Naked;
    if (r == SAT_STX) return Sent::Resync;
    if (r != SAT_ACK) return Sent::Lost;
  }
  return Sent::Acked;
}

void send_answer(Device* d, const std::string& payload) {
  const Faults& fl = d->faults;
  size_t sent_total = 0;
  for (int sending = 1; sending <= SENDINGS; ++sending) {
    const std::string f = make_frame(payload, sending <= fl.bad_checksum);
    if (sending == 1 && !fl.stray_before_stx.empty()) put(d, fl.stray_before_stx);
    const size_t stall = (fl.stall_after && sending <= fl.stall_sendings) ? fl.stall_after : 0;
    device_note(d, "answer sending %d of %zu bytes", sending, f.size());
    Sent s = send_frame(d, f, stall, &sent_total);
    if (s == Sent::Acked) {
      device_note(d, "answer taken");
      return;
    }
    if (s == Sent::Resync) {
      // What the client that went away left unread (the answer, waiting on the port's side of
      // the pseudo-terminal) must not reach the next one; the new command is in `pending`.
      plat_device_port_drop_sent(d->port);
      device_note(d, "answer dropped: a new command begins");
      return;
    }
    if (s == Sent::Lost) break;
  }
  // The library gave up, or went away: drop whatever it left unread on its side.
  plat_device_port_drop_sent(d->port);
  release_exclusive(d);
  device_note(d, "answer given up");
}

std::vector<std::string> split(const std::string& payload) {
  std::vector<std::string> out(1);
  for (char c : payload) {
    if (c == '|')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}
}  // namespace

int64_t device_clock_us() {
  static int64_t frequency = 0;
  if (frequency == 0 && !plat_perf_frequency(&frequency)) frequency = 1000000;
  const int64_t ticks = plat_perf_counter();
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

void device_note(Device* d, const char* fmt, ...) {
  if (!d->record) return;
  int64_t t = now_us() - d->start_us;
  std::fprintf(d->record, "%lld.%03lld EV ", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000));
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(d->record, fmt, ap);
  va_end(ap);
  std::fputc('\n', d->record);
  std::fflush(d->record);
}

bool device_serve_one(Device* d, int wait_ms) {
  const Faults& fl = d->faults;
  std::string frame;
  bool in_frame = false;
  int piece = 0;
  bool after_stx = false;  // the last byte taken into the frame was an STX other than its first
  for (;;) {
    std::string in;
    if (!d->pending.empty()) {
      in.swap(d->pending);
    } else if (!get(d, &in, in_frame ? REPLY_WAIT_MS : wait_ms)) {
      if (in_frame) {
        release_exclusive(d);
        device_note(d, "command frame stopped after %zu bytes", frame.size());
        in_frame = false;
        frame.clear();
        piece = 0;
        after_stx = false;
        continue;
      }
      return false;
    }
    for (char c : in) {
      if (!in_frame) {
        if (c != static_cast<char>(SAT_STX)) continue;  // stray bytes before a frame
        in_frame = true;
      } else if (after_stx && c != static_cast<char>(SAT_ETX)) {
        // A command cut short (its sender died) and a new one begun: inside a frame an STX can
        // only be the checksum, which the ETX follows, so an STX followed by anything else
        // opens the new command, and that one counts. No timing is assumed: the tail of the
        // dead sender's piece and the new frame may come in one read.
        device_note(d, "command frame restarted after %zu bytes", frame.size() - 1);
        frame.assign(1, static_cast<char>(SAT_STX));
        piece = 0;
      }
      after_stx = frame.size() > 0 && c == static_cast<char>(SAT_STX);
      frame += c;
      const bool end = c == static_cast<char>(SAT_ETX);
      if (!end && frame.size() % SAT_PIECE_SIZE != 0) continue;
      ++piece;
      if (!fl.stray_during_ack.empty()) put(d, fl.stray_during_ack);
      if (fl.nak_piece == piece) {
        put(d, std::string(1, static_cast<char>(SAT_NAK)));
        device_note(d, "NAK to piece %d", piece);
        ++d->commands;
        plat_device_port_drop_received(d->port);
        return true;
      }
      if (!end) {
        put(d, std::string(1, static_cast<char>(SAT_ACK)));
        continue;
      }
      // The whole frame: STX payload CKS ETX.
      bool good = frame.size() >= 3;
      std::string payload;
      if (good) {
        payload = frame.substr(1, frame.size() - 3);
        good = SAT_API_PayloadCks(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) ==
               static_cast<unsigned char>(frame[frame.size() - 2]);
      }
      put(d, std::string(1, static_cast<char>(good ? SAT_ACK : SAT_NAK)));
      ++d->commands;
      std::vector<std::string> fields = split(payload);
      device_note(d, "command %s %s", fields[0].c_str(), good ? "taken" : "refused: checksum");
      if (!good) return true;
      std::string answer = answer_for(fields, fl.answer_size, &d->book);
      if (!d->state_file.empty() && !state_save(d->state_file, d->book.state))
        device_note(d, "state file %s not written", d->state_file.c_str());
      if (fl.no_answer) {
        device_note(d, "no answer");
        return true;
      }
      if (fl.delay_ms > 0) plat_sleep(static_cast<uint32_t>(fl.delay_ms));
      send_answer(d, answer);
      return true;
    }
  }
}
