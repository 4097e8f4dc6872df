// SPDX-License-Identifier: MIT
// Whatever the device sends and whatever the caller passes, every export returns its buffer with a
// terminated text and nothing is read or written out of bounds (the sanitizers watch the native
// build). The device's bytes are random, biased towards the protocol's control bytes.
#include <cstring>
#include <random>
#include <string>

#include "spine_fixture.h"
#include "tolvex.h"

using namespace spine_test;
using tolvex_test::write_file;

namespace {

class Robustness : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    write_file("SAT.ini", ini_with({{"SerialPortWindows=", "SerialPortWindows=COM7"},
                                    {"Enable=0", "Enable=1"},
                                    {"ConsultarSAT                  =  10", "ConsultarSAT=1"},
                                    {"LogMode=", "LogMode=3"}}));
  }
  std::string noise(std::mt19937& rng, size_t max_len) {
    static const char kBiased[] = {'\x02', '\x03', '\x06', '\x15', '|', '\0', 'A', '0'};
    std::uniform_int_distribution<size_t> len(0, max_len);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
    std::string s(len(rng), '\0');
    for (char& c : s) c = pick(rng) == 0 ? kBiased[byte(rng) % sizeof kBiased] : static_cast<char>(byte(rng));
    return s;
  }
};

TEST_F(Robustness, RandomDeviceBytesAndArguments) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 120; ++i) {
    g_sat.answer.clear();
    g_sat.pending = noise(rng, i % 10 == 0 ? 70000 : 300);  // what the device says, unasked
    if (i % 3 == 0) g_sat.answer = noise(rng, 200);         // a well-framed answer of noise
    const std::string text = noise(rng, 2000);
    char* r = (i % 2) ? ConsultarSAT(i) : EnviarDadosVenda(i, text.c_str(), text.c_str());
    ASSERT_EQ(r, gl_sSatPkt);
    ASSERT_LT(strnlen(r, GL_DEF_MAX_SAT_PKT_SIZE), static_cast<size_t>(GL_DEF_MAX_SAT_PKT_SIZE));
  }
}

}  // namespace
