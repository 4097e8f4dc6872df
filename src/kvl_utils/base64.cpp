// SPDX-License-Identifier: MIT
#include "kvl_utils/base64.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "kvl_utils/kvl_errors.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

const char pB64_EncTable[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const int mod_table[3] = {0, 2, 1};

namespace {

constexpr size_t DEC_TABLE_SIZE = 256;
// The decode table; null while none exists.
std::unique_ptr<unsigned char[]> psB64_DecTable;

uintptr_t pointer_bits(const void* p) { return plat_handle_bits(p); }

}  // namespace

int KVL_Base64Encoder(const void* pBinData, size_t BinLen, char* pB64Out, size_t* pztB64OutLen) {
  if (BinLen == 0) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] BinLen[%06d] <= 0 Fail!\n", __LINE__, __func__,
                 KVL_B64_ERR_ENCODE, 0);
    return KVL_B64_ERR_ENCODE;
  }
  const int shown_len = BinLen > INT_MAX ? INT_MAX : static_cast<int>(BinLen);
  if (!pztB64OutLen) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] BinLen[%06d] pztB64OutLen=null\n", __LINE__,
                 __func__, KVL_B64_ERR_ENCODE, shown_len);
    return KVL_B64_ERR_ENCODE;
  }
  if (!pBinData || !pB64Out) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] BinLen[%06d] pBinData/pB64Out=null\n", __LINE__,
                 __func__, KVL_B64_ERR_ENCODE, shown_len);
    return KVL_B64_ERR_ENCODE;
  }
  // The encoded length must fit the result.
  if (BinLen > static_cast<size_t>(INT_MAX) / 4 * 3) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] BinLen[%06d] Too Big\n", __LINE__, __func__,
                 KVL_B64_ERR_ENCODE, shown_len);
    return KVL_B64_ERR_ENCODE;
  }
  const size_t out_len = 4 * ((BinLen + 2) / 3);
  *pztB64OutLen = out_len;

  const unsigned char* in = static_cast<const unsigned char*>(pBinData);
  size_t o = 0;
  for (size_t i = 0; i < BinLen; i += 3) {
    const uint32_t a = in[i];
    const uint32_t b = i + 1 < BinLen ? in[i + 1] : 0;
    const uint32_t c = i + 2 < BinLen ? in[i + 2] : 0;
    const uint32_t triple = (a << 16) | (b << 8) | c;
    pB64Out[o++] = pB64_EncTable[(triple >> 18) & 0x3F];
    pB64Out[o++] = pB64_EncTable[(triple >> 12) & 0x3F];
    pB64Out[o++] = pB64_EncTable[(triple >> 6) & 0x3F];
    pB64Out[o++] = pB64_EncTable[triple & 0x3F];
  }
  for (int k = 0; k < mod_table[BinLen % 3]; ++k) pB64Out[out_len - 1 - k] = '=';
  pB64Out[out_len] = '\0';
  return static_cast<int>(out_len);
}

int KVL_Base64DecTblAlloc() {
  psB64_DecTable.reset(new (std::nothrow) unsigned char[DEC_TABLE_SIZE]());
  if (!psB64_DecTable) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s  rc[%03d] calloc psB64_DecTable[" PLAT_HANDLE_HEX "h]fail\n", __LINE__, __func__,
                 KVL_B64_ERR_TABLE_ALLOC, pointer_bits(psB64_DecTable.get()));
    return KVL_B64_ERR_TABLE_ALLOC;
  }
  for (int i = 0; i < 64; ++i)
    psB64_DecTable[static_cast<unsigned char>(pB64_EncTable[i])] = static_cast<unsigned char>(i);
  return 0;
}

int KVL_Base64DecTblFree() {
  if (!psB64_DecTable) return 1;
  psB64_DecTable.reset();
  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] free B64_DecTable OK\n", __LINE__, __func__, 0);
  return 0;
}

int KVL_Base64Decoder(const char* pBase64In, size_t ztBase64InLen, void* pBinOutData, size_t* pztBinOutLen) {
  const uint32_t start_ms = GetCurrentMilliTime();
  if (!pBase64In || !pztBinOutLen || !pBinOutData) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] pztBinOutLen=null Invalid Parameter\n", __LINE__,
                 __func__, KVL_B64_ERR_PARAM);
    return KVL_B64_ERR_PARAM;
  }
  const int shown_len = ztBase64InLen > INT_MAX ? INT_MAX : static_cast<int>(ztBase64InLen);
  // The decoded length must fit the result.
  if (ztBase64InLen / 4 * 3 > static_cast<size_t>(INT_MAX)) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR, "[%04d] %s  rc[%03d] Base64InLen[%06d] Too Big\n", __LINE__, __func__,
                 KVL_B64_ERR_PARAM, shown_len);
    return KVL_B64_ERR_PARAM;
  }
  if (ztBase64InLen % 4 != 0)
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
                 "[%04d] %s  rc[%03d] Base64InLen[%06d] [(ztBase64InLen %% 4)]=[%d] Exp[0] Pay Attention!!!!\n",
                 __LINE__, __func__, 0, shown_len, static_cast<int>(ztBase64InLen % 4));
  if (KVL_Base64DecTblAlloc() != 0) {
    TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_ERR,
                 "[%04d] %s  rc[%03d] Base64InLen[%06d] Alloc_Base64_DecTable() fail\n", __LINE__, __func__,
                 KVL_B64_ERR_TABLE, shown_len);
    return KVL_B64_ERR_TABLE;
  }

  // Whole groups give three bytes each; an "=" among the last two characters takes one away.
  // A text of fewer than two characters has no group and no padding to look at.
  size_t out_len = ztBase64InLen / 4 * 3;
  if (ztBase64InLen >= 2) {
    for (size_t k = ztBase64InLen - 2; k < ztBase64InLen; ++k)
      if (pBase64In[k] == '=' && out_len > 0) --out_len;
  }
  *pztBinOutLen = out_len;

  const unsigned char* in = reinterpret_cast<const unsigned char*>(pBase64In);
  unsigned char* out = static_cast<unsigned char*>(pBinOutData);
  const unsigned char* table = psB64_DecTable.get();
  size_t o = 0;
  for (size_t i = 0; i + 4 <= ztBase64InLen && o < out_len; i += 4) {
    const uint32_t triple = (uint32_t{table[in[i]]} << 18) | (uint32_t{table[in[i + 1]]} << 12) |
                            (uint32_t{table[in[i + 2]]} << 6) | uint32_t{table[in[i + 3]]};
    out[o++] = static_cast<unsigned char>(triple >> 16);
    if (o < out_len) out[o++] = static_cast<unsigned char>(triple >> 8);
    if (o < out_len) out[o++] = static_cast<unsigned char>(triple);
  }
  out[o] = '\0';
  KVL_Base64DecTblFree();

  TraceFileLog(pKvlUtilsLogFile, LOG_LEVEL_WRN,
               "[%04d] %s  rc[%03d] Base64InLen[%06d] pBinOutData[" PLAT_HANDLE_HEX
               "h] BinOutLen[%06d] t[%ld]ms (Done)\n",
               __LINE__, __func__, static_cast<int>(out_len), shown_len, pointer_bits(pBinOutData),
               static_cast<int>(out_len), static_cast<long>(GetCurrentMilliTime() - start_ms));
  return static_cast<int>(out_len);
}
