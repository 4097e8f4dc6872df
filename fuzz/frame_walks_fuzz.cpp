// SPDX-License-Identifier: MIT
// The frame field walks and the checksum against any frame: SAT_API_RspPktParcer,
// SAT_API_CmdPktParcer and SAT_API_CalcCkeckSum on a terminated copy. The walks only work while
// the trace log is on, so most inputs turn it on (their records are composed in full).
//
// Input: a flag byte (bits 0-1: 0 full trace, 1 error log only, 2 no log, 3 full trace), a byte
// that shortens the stated frame length (0: the frame's own length), then the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kvl_sat_utils/frame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::Input in(data, size);
  const uint8_t flags = in.byte();
  const int modes[4] = {31, 1, 0, 31};
  fuzz_support::trace_log(modes[flags & 3]);
  const uint8_t shorten = in.byte();
  const std::string frame = in.rest();
  const int len = static_cast<int>(frame.size());
  const int stated = shorten > len ? 0 : len - shorten;

  // The frame as the library holds one: its bytes and a zero byte after them, nothing more.
  auto rsp = fuzz_support::terminated(frame);
  const int r = SAT_API_RspPktParcer(rsp.get(), stated);
  auto cmd = fuzz_support::terminated(frame);
  const int c = SAT_API_CmdPktParcer(cmd.get(), stated);
  if (r < 0 || c < 0) std::abort();
  if (std::memcmp(rsp.get(), frame.data(), frame.size()) != 0 ||
      std::memcmp(cmd.get(), frame.data(), frame.size()) != 0)
    std::abort();  // the walks only look

  auto cks = fuzz_support::terminated(frame);
  SAT_API_CalcCkeckSum(reinterpret_cast<unsigned char*>(cks.get()), stated);
  return 0;
}
