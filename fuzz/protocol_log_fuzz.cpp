// SPDX-License-Identifier: MIT
// The protocol log against any frame: LogSATProtocolMsg with the log open on a scratch file
// (started afresh now and then, so that it does not grow without end). No read or write outside
// the frame, and one line per frame.
//
// Input: a flag byte (bit 0: received, else sent; bit 1: full trace log; bit 2: no protocol log
// open, so that the call opens it), then the frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "log/protocol_log.h"
#include "fuzz_support.h"

namespace {
// Closes the protocol log and removes its file.
void drop_protocol_log() {
  if (gl_iFd != 0) plat_fd_close(gl_iFd);
  gl_iFd = 0;
  char path[512];
  std::snprintf(path, sizeof path, "%s/20240517_SAT_ProtocolLog.txt", fuzz_support::kLogDir);
  std::remove(path);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  fuzz_support::Input in(data, size);
  const uint8_t flags = in.byte();
  fuzz_support::trace_log(flags & 2 ? 31 : 1);
  if (++runs % 1000 == 0 || (flags & 4)) drop_protocol_log();
  if (gl_iFd == 0 && !(flags & 4)) CreateSAT_ProtLogFile();
  if (!(flags & 4) && gl_iFd == 0) std::abort();  // the scratch folder takes the log

  // The frame as the receive and send paths hold one: its bytes, the terminating zero and one
  // more byte, which the log looks at (after a checksum of 0x00, which ends the text, the ETX
  // follows): exactly that, so that the address sanitizer sees any read further on.
  const std::string frame = in.rest();
  auto p = fuzz_support::terminated(frame, 2);
  LogSATProtocolMsg(p.get(), static_cast<unsigned char>(flags & 1));
  if (std::memcmp(p.get(), frame.data(), frame.size()) != 0) std::abort();
  return 0;
}
