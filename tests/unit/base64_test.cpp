// SPDX-License-Identifier: MIT
// Base64: RFC 4648 vectors both ways, padding, short and odd-length texts, foreign characters,
// null arguments, the decode table's life.
#include "kvl_utils/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace tolvex_test;

namespace {

// Encodes into a buffer of exactly the documented size, so that any overrun is caught.
std::string encode(const std::string& bin, int* rc) {
  std::vector<char> out(4 * ((bin.size() + 2) / 3) + 1);
  size_t len = 0;
  *rc = KVL_Base64Encoder(bin.data(), bin.size(), out.data(), &len);
  if (*rc < 0) return std::string();
  EXPECT_EQ(static_cast<size_t>(*rc), len);
  EXPECT_EQ(out[len], '\0');
  return std::string(out.data(), len);
}

std::string decode(const std::string& text, int* rc) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  size_t len = 0;
  *rc = KVL_Base64Decoder(text.data(), text.size(), out.data(), &len);
  if (*rc < 0) return std::string();
  EXPECT_EQ(static_cast<size_t>(*rc), len);
  EXPECT_EQ(out[len], 0);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

struct Vector {
  std::string bin;
  std::string b64;
};

const Vector kVectors[] = {
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"Testando Base64 Encoding", "VGVzdGFuZG8gQmFzZTY0IEVuY29kaW5n"},
    {std::string("\0\xff\xfe", 3), "AP/+"},
};

}  // namespace

TEST(Base64Test, Tables) {
  EXPECT_STREQ(pB64_EncTable, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  EXPECT_EQ(mod_table[0], 0);
  EXPECT_EQ(mod_table[1], 2);
  EXPECT_EQ(mod_table[2], 1);
}

TEST(Base64Test, Rfc4648VectorsBothWays) {
  for (const Vector& v : kVectors) {
    int rc = 0;
    EXPECT_EQ(encode(v.bin, &rc), v.b64);
    EXPECT_EQ(rc, static_cast<int>(v.b64.size()));
    EXPECT_EQ(decode(v.b64, &rc), v.bin) << v.b64;
    EXPECT_EQ(rc, static_cast<int>(v.bin.size()));
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  for (size_t n = 1; n <= 258; ++n) {
    std::string bin;
    for (size_t i = 0; i < n; ++i) bin += static_cast<char>((i * 7 + n) & 0xFF);
    int rc = 0;
    const std::string text = encode(bin, &rc);
    ASSERT_EQ(text.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(decode(text, &rc), bin) << n;
  }
}

TEST(Base64Test, DecodesOnlyWholeGroups) {
  struct Case {
    std::string text;
    std::string bin;
  };
  const Case cases[] = {
      {"", ""},
      {"Z", ""},          // fewer than two characters: nothing
      {"==", ""},         // padding with no group
      {"Zg", ""},         // no complete group
      {"Zm9vYg", "foo"},  // the trailing pair is dropped
      {"Zm9vY", "foo"},
      {"====", std::string(1, '\0')},
      {"!!!!", std::string(3, '\0')},                       // outside the alphabet: 0 bits
      {"Zm9v\xff\x80\x01~", "foo" + std::string(3, '\0')},  // bytes above 0x7F too
  };
  for (const Case& c : cases) {
    int rc = -1;
    EXPECT_EQ(decode(c.text, &rc), c.bin) << c.text;
    EXPECT_EQ(rc, static_cast<int>(c.bin.size())) << c.text;
  }
}

TEST(Base64Test, RefusesMissingArguments) {
  char out[16];
  size_t len = 0;
  EXPECT_EQ(KVL_Base64Encoder("abc", 0, out, &len), -1);
  EXPECT_EQ(KVL_Base64Encoder("abc", 3, out, nullptr), -1);
  EXPECT_EQ(KVL_Base64Encoder("abc", 3, nullptr, &len), -1);
  EXPECT_EQ(KVL_Base64Encoder(nullptr, 3, out, &len), -1);
  unsigned char bin[16];
  EXPECT_EQ(KVL_Base64Decoder(nullptr, 4, bin, &len), -101);
  EXPECT_EQ(KVL_Base64Decoder("Zm9v", 4, bin, nullptr), -101);
  EXPECT_EQ(KVL_Base64Decoder("Zm9v", 4, nullptr, &len), -101);
}

TEST(Base64Test, DecodeTableLife) {
  EXPECT_EQ(KVL_Base64DecTblFree(), 1);
  EXPECT_EQ(KVL_Base64DecTblAlloc(), 0);
  EXPECT_EQ(KVL_Base64DecTblAlloc(), 0);  // a second build replaces the first
  EXPECT_EQ(KVL_Base64DecTblFree(), 0);
  EXPECT_EQ(KVL_Base64DecTblFree(), 1);
  int rc = 0;
  EXPECT_EQ(decode("Zm9v", &rc), "foo");
  EXPECT_EQ(KVL_Base64DecTblFree(), 1);  // the decoder released its own table
}

class Base64TraceTest : public ScratchDir {};

TEST_F(Base64TraceTest, EachDecodeBuildsAndReleasesItsTableAndWarnsOnOddLength) {
  ScopedHooks hooks(fake_time_hooks());
  ASSERT_TRUE(plat_mkdir("Log"));
  enable_logging('2');
  int rc = 0;
  decode("Zm9v", &rc);
  decode("Zm9vYg", &rc);
  const std::string log = read_file(join("Log", "20210315_SAT_api.log"));
  size_t frees = 0;
  for (size_t p = log.find("free B64_DecTable OK"); p != std::string::npos; p = log.find("free B64_DecTable OK", p + 1))
    ++frees;
  EXPECT_EQ(frees, 2u) << log;
  EXPECT_NE(
      log.find("KVL_Base64Decoder  rc[000] Base64InLen[000006] [(ztBase64InLen % 4)]=[2] Exp[0] Pay Attention!!!!"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("KVL_Base64Decoder  rc[003] Base64InLen[000004] pBinOutData["), std::string::npos) << log;
}
