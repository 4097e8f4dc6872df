// SPDX-License-Identifier: MIT
// The Base64 codec against any text and any data, with output buffers of exactly the size their
// contract asks for: no write past them, and decoding an encoding gives the data back.
//
// Input: the bytes to encode, and also the text to decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "kvl_utils/base64.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::install_time_hooks();
  fuzz_support::trace_log(31);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Decoding the input as a text: room for size / 4 * 3 bytes and a NUL.
  {
    const size_t room = size / 4 * 3 + 1;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
    size_t outLen = 12345;
    const int rc = KVL_Base64Decoder(text.get(), size, out.get(), &outLen);
    if (rc < 0 || static_cast<size_t>(rc) != outLen || outLen + 1 > room || out[outLen] != '\0') std::abort();
  }
  if (size == 0) return 0;

  // Encoding the input: room for 4 * ceil(size / 3) characters and a NUL.
  const size_t encLen = 4 * ((size + 2) / 3);
  std::unique_ptr<char[]> enc(new char[encLen + 1]);
  size_t got = 0;
  const int rc = KVL_Base64Encoder(data, size, enc.get(), &got);
  if (rc < 0 || static_cast<size_t>(rc) != encLen || got != encLen || std::strlen(enc.get()) != encLen) std::abort();

  std::unique_ptr<unsigned char[]> back(new unsigned char[encLen / 4 * 3 + 1]);
  size_t backLen = 0;
  const int rd = KVL_Base64Decoder(enc.get(), encLen, back.get(), &backLen);
  if (rd != static_cast<int>(size) || backLen != size || std::memcmp(back.get(), data, size) != 0) std::abort();
  return 0;
}
