// SPDX-License-Identifier: MIT
// The answer and command parsers against any text: SAT_APP_RspParcer with any command name and
// session, SAT_APP_CmdParcer, and removeNewPipe on a writable copy. No read or write outside the
// texts, results as their contracts say.
//
// Input: a flag byte (bit 0: full trace log, bit 1: error log only), the command row (16 and up:
// no name), four bytes of session number, then the answer text (also the command text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "state/buffer.h"
#include "fuzz_support.h"
#include "kvl_sat_utils/answer_parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::Input in(data, size);
  const uint8_t flags = in.byte();
  fuzz_support::trace_log(flags & 1 ? 31 : flags & 2 ? 1 : 0);
  const uint8_t row = in.byte();
  const char* name = row < SAT_CMD_COUNT ? tSatCmdName[row] : nullptr;
  const int session = static_cast<int>(in.u32());
  const std::string text = in.rest();

  auto answer = fuzz_support::terminated(text);
  int last = -7, rsp = -7, ret = -7;
  const int rc = SAT_APP_RspParcer(name, session, &last, &rsp, &ret, answer.get());
  const size_t len = std::strlen(answer.get());
  if (rc == SAT_APP_ERR_NO_PIPE && std::memchr(answer.get(), '|', len)) std::abort();
  if (rc != 0 && rc != SAT_APP_ERR_NO_PIPE && rc != ret) std::abort();  // the code is field 2's
  if (last != -7 && last != session) std::abort();
  if (std::strcmp(answer.get(), std::string(text.c_str()).c_str()) != 0) std::abort();  // left unchanged
  SAT_APP_RspParcer(name, session, nullptr, nullptr, nullptr, answer.get());

  auto cmd = fuzz_support::terminated(text);
  const int fields = SAT_APP_CmdParcer(cmd.get());
  if (fields < 0) std::abort();

  auto edit = fuzz_support::terminated(text);
  removeNewPipe(edit.get());
  const size_t after = std::strlen(edit.get());
  if (len > 0 ? after != len - 1 : after != 0) std::abort();  // one character less
  return 0;
}
