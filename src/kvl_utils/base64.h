// SPDX-License-Identifier: MIT
// Base64 codec (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstddef>

// The alphabet, indexed by 6-bit value (64 characters and a NUL).
extern const char pB64_EncTable[65];
// The number of "=" after encoding n bytes, indexed by n % 3.
extern const int mod_table[3];

// Encodes `BinLen` bytes of `pBinData` into `pB64Out`, which must hold 4 * ceil(BinLen / 3)
// characters and a NUL. Returns that encoded length (also stored in *pztB64OutLen), or -1 for an
// empty input, a null pointer, or an encoded length beyond the range of the result.
int KVL_Base64Encoder(const void* pBinData, size_t BinLen, char* pB64Out, size_t* pztB64OutLen);

// Decodes the `ztBase64InLen` characters of `pBase64In` into `pBinOutData`, which must hold
// ztBase64InLen / 4 * 3 bytes and a NUL. Only complete groups of four characters are decoded;
// characters outside the alphabet count as 0 bits; a text of fewer than two characters decodes
// to nothing. Returns the decoded length (also stored in *pztBinOutLen), -101 for a null pointer
// or an input beyond the range of the result, or -103 when the decode table cannot be built.
int KVL_Base64Decoder(const char* pBase64In, size_t ztBase64InLen, void* pBinOutData, size_t* pztBinOutLen);

// Builds the process-wide decode table (256 entries; a character of the alphabet maps to its
// position, every other byte to 0), replacing one that exists. Returns 0, or -1 when it cannot be
// allocated.
int KVL_Base64DecTblAlloc();

// Releases the decode table. Returns 0 after releasing it, 1 when there was none.
int KVL_Base64DecTblFree();
