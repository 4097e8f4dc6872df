// SPDX-License-Identifier: MIT
// SHA-256, random bytes and a constant-time comparison from the system's cryptography.
#include "hub_digest.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

std::array<unsigned char, 32> hub_sha256(const std::string& data) {
  std::array<unsigned char, 32> d{};
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return d;
  DWORD object_size = 0, got = 0;
  BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size), sizeof object_size, &got, 0);
  std::string object(object_size, '\0');
  BCRYPT_HASH_HANDLE h = nullptr;
  if (BCryptCreateHash(alg, &h, reinterpret_cast<PUCHAR>(&object[0]), object_size, nullptr, 0, 0) == 0) {
    BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()), 0);
    BCryptFinishHash(h, d.data(), static_cast<ULONG>(d.size()), 0);
    BCryptDestroyHash(h);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return d;
}

bool hub_random(unsigned char* out, size_t n) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool hub_same_bytes(const unsigned char* a, const unsigned char* b, size_t n) {
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

std::array<unsigned char, 32> hub_sha256(const std::string& data) {
  std::array<unsigned char, 32> d{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

bool hub_random(unsigned char* out, size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

bool hub_same_bytes(const unsigned char* a, const unsigned char* b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }
#endif
