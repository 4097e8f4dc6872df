// SPDX-License-Identifier: MIT
// The hub's few cryptographic needs, from the system: SHA-256, random bytes and a comparison in
// constant time. OpenSSL on Linux, CNG (bcrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <string>

std::array<unsigned char, 32> hub_sha256(const std::string& data);
// False when the system's generator fails.
bool hub_random(unsigned char* out, size_t n);
// True when the n bytes are equal; the time taken does not depend on where they differ.
bool hub_same_bytes(const unsigned char* a, const unsigned char* b, size_t n);
