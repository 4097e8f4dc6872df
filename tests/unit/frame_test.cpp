// SPDX-License-Identifier: MIT
// Frame checksum, builder and the field walks of commands and answers.
#include <gtest/gtest.h>

#include <string>

#include "kvl_sat_utils/frame.h"
#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
class FrameTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    enable_logging('3');
  }
  std::string trace() { return read_file(join("Log", "20210315_SAT_api.log")); }
  ScopedHooks hooks_{fake_time_hooks()};
};

unsigned char cks(std::string text, int len) {
  return SAT_API_CalcCkeckSum(reinterpret_cast<unsigned char*>(&text[0]), len);
}

TEST_F(FrameTest, Checksum) {
  struct Case {
    std::string text;
    int len;
    unsigned char expected;
  } cases[] = {
      {"\x02"
       "abc",
       4, 0x26},
      {"abc", 3, 0x26},
      {"\x02"
       "ConsultarSAT|000001",
       20, 0x40},
      {"\x02"
       "aaA",
       4, 0x04},  // sum 259: 0x03 becomes 0x04
      {"\x02"
       "dd8",
       4, 0x00},  // sum 256: sent as it is
      {"\x02"
       "abc",
       0, 0x00},
      {"\x02"
       "abcdefgh",
       3, 0x00},        // shorter than the text less 3
      {"ab", 2, 0x00},  // a text shorter than 3
  };
  for (const Case& c : cases) EXPECT_EQ(cks(c.text, c.len), c.expected) << c.text;
  EXPECT_EQ(SAT_API_CalcCkeckSum(nullptr, 4), 0);
  EXPECT_NE(trace().find("ucCheckSum[00h]=NULL pBuf=NULL"), std::string::npos);
  EXPECT_EQ(cks("\x02"
                "||||",
                5),
            0xF0);
  EXPECT_EQ(cks("\x02"
                "\x7C"
                "\x01\x7F",
                4),
            0x7C + 0x80);
  EXPECT_EQ(cks("\x02"
                "zz\x88",
                4),
            0x7C);  // 0x7A + 0x7A + 0x88 = 0x17C
  EXPECT_NE(trace().find("ucCheckSum[7Ch]=PIPE"), std::string::npos);
}

TEST_F(FrameTest, Builder) {
  unsigned char msg[] = "abc";
  unsigned char out[16] = {};
  int len = 0;
  EXPECT_EQ(SAT_API_CreatePacket(msg, 3, out, &len), 6);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), std::string("\x02"
                                                                      "abc\x26\x03"));

  unsigned char stx_msg[] =
      "\x02"
      "abc";
  EXPECT_EQ(SAT_API_CreatePacket(stx_msg, 4, out, &len), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), std::string("\x02"
                                                                      "abc\x26\x03"));

  unsigned char zero[] = "dd8";
  EXPECT_EQ(SAT_API_CreatePacket(zero, 3, out, &len), 6);
  EXPECT_EQ(out[4], 0x00);
  EXPECT_NE(trace().find("rc-2=CHECKSUM=0x00!!!!!!"), std::string::npos);
  EXPECT_NE(trace().find("[00006:\x02"
                         "dd8<0x00><ETX>]"),
            std::string::npos);

  EXPECT_EQ(SAT_API_CreatePacket(nullptr, 3, out, &len), -1);
  EXPECT_NE(trace().find("ER:INVALID_PARAM"), std::string::npos);
}

// The walk lines of one frame, without the record prefixes.
std::string walk(bool cmd, std::string frame, int len = -1) {
  std::string log = join("Log", "20210315_SAT_api.log");
  write_file(log, "");
  int n = cmd ? SAT_API_CmdPktParcer(&frame[0], len < 0 ? static_cast<int>(frame.size()) : len)
              : SAT_API_RspPktParcer(&frame[0], len < 0 ? static_cast<int>(frame.size()) : len);
  std::string out = "n=" + std::to_string(n) + "\n";
  std::string t = read_file(log);
  for (size_t at = 0; at < t.size();) {
    size_t end = t.find('\n', at);
    std::string line = t.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t cut = line.find("Parcer]");
    out += cut == std::string::npos ? line : line.substr(cut + 7);
    out += "\n";
    at = end == std::string::npos ? t.size() : end + 1;
  }
  return out;
}

TEST_F(FrameTest, CommandWalk) {
  EXPECT_EQ(walk(true,
                 "\x02"
                 "ConsultarSAT|000001\x40\x03"),
            "n=2\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000012:ConsultarSAT]\n"
            "--- >> P02 LastParam=[00000006:000001]\n"
            "--- >> P02 CKS[40h]\n"
            "--- >> P02 ETX[03h]\n");
  EXPECT_EQ(walk(true,
                 "\x02"
                 "Ativar|000001|2||x\x41\x03"),
            "n=5\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000006:Ativar]\n"
            "--- >> P02 SAT:numeroSessao(AC-RND)=[00000006:000001]\n"
            "--- >> P03=[00000001:2]\n"
            "--- >> P04=[NULL] [17]\n"
            "--- >> P05 LastParam=[00000001:x]\n"
            "--- >> P05 CKS[41h]\n"
            "--- >> P05 ETX[03h]\n");
  // An empty last field: two separators before the CKS, or one (shown by nothing).
  EXPECT_EQ(walk(true,
                 "\x02"
                 "A|1||\x41\x03"),
            "n=4\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000001:A]\n"
            "--- >> P02 SAT:numeroSessao(AC-RND)=[00000001:1]\n"
            "--- >> P03=[NULL] [05]\n"
            "--- >> P04=[NULL] [06]\n"
            "--- >> P04 CKS[41h]\n"
            "--- >> P04 ETX[03h]\n");
  EXPECT_EQ(walk(true,
                 "\x02"
                 "A|1|\x41\x03"),
            "n=2\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000001:A]\n"
            "--- >> P02 SAT:numeroSessao(AC-RND)=[00000001:1]\n");
  // A CKS of 0x00 ends the text: the zero-CKS check shows CKS and ETX.
  EXPECT_EQ(walk(true, std::string("\x02"
                                   "dd8\x00\x03",
                                   6)),
            "n=1\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000003:dd8]\n"
            "--- >> CKS[00h]=pSatCmdPkt[strlen(pSatCmdPkt)+0]\n"
            "--- >> ETX[03h]=pSatCmdPkt[strlen(pSatCmdPkt)+1]\n");
  // A CKS equal to "|" splits off the ETX as a field of its own; the CKS is still shown.
  EXPECT_EQ(walk(true,
                 "\x02"
                 "A|x\x7C\x03"),
            "n=3\n"
            "--- >> P01 STX[02h]\n"
            "--- >> P01 Sat:NomeDoComando=[00000001:A]\n"
            "--- >> P02 SAT:numeroSessao(AC-RND)=[00000001:x]\n"
            "--- >> P03 LastParam=[00000000:]\n"
            "--- >> P03 CKS[7Ch]\n"
            "--- >> P03 ETX[03h]\n");
  EXPECT_EQ(walk(true, "||"), "n=0\nWARNING INVALID SAT ARGS HAS NO PIPE SEPARATOR!!!\n");
  EXPECT_EQ(SAT_API_CmdPktParcer(nullptr, 3), 0);
}

TEST_F(FrameTest, AnswerWalk) {
  const std::string longField(150, 'L');
  EXPECT_EQ(walk(false,
                 "\x02"
                 "000001|08000|" +
                     longField + "|x\x41\x03"),
            "n=4\n"
            "--- << R01 STX[02h]\n"
            "--- << R01=[00000006:000001]\n"
            "--- << R02=[00000005:08000]\n"
            "BIG << R03=[00000150:" +
                std::string(97, 'L') +
                "..>]\n"
                "--- << R04=[00000003:x]\n"
                "--- << R04 CKS[41h]\n"
                "--- << R04 ETX[03h]\n");
  EXPECT_EQ(walk(false, std::string("\x02"
                                    "a|dd7\x00\x03",
                                    8)),
            "n=2\n"
            "--- << R01 STX[02h]\n"
            "--- << R01=[00000001:a]\n"
            "--- << R02=[00000003:dd7]\n"
            "--- << CKS[00h]=pSatRspPkt[iSarArgCz+0]\n"
            "--- << ETX[03h]=pSatRspPkt[iSarArgCz+1]\n");
  EXPECT_EQ(walk(false,
                 "|\x02"
                 "a\x61\x03"),
            "n=2\n"
            "--- << R01=[NULL] [00]\n"
            "--- << R02 STX[02h]\n"
            "--- << R02=[00000003:a\x61\x03]\n");
}
}  // namespace
