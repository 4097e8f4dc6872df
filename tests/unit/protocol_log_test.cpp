// SPDX-License-Identifier: MIT
// The protocol log: the line of each kind of frame, its folder and file, logging switched off,
// and frames too short or too long for the usual rendering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/protocol_log.h"
#include "state/state.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"
#include "support/test_support.h"

using namespace tolvex_test;

namespace {
class ProtocolLogTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    set_fake_time({2021, 3, 15, 9, 15, 2, 0});
    enable_logging('3');
    reset_log();
  }
  void TearDown() override {
    reset_log();
    set_fake_time({2021, 3, 15, 1, 30, 5, 120});
    ScratchDir::TearDown();
  }
  static void reset_log() {
    if (gl_iFd != 0) plat_fd_close(gl_iFd);
    gl_iFd = 0;
    gl_tSat = SatState{};
  }
  // Logs `bytes` (which may hold NULs) as a frame; the buffer has two spare zero bytes.
  static void log(const std::string& bytes, unsigned char direction) {
    std::string buf = bytes + std::string(2, '\0');
    LogSATProtocolMsg(buf.c_str(), direction);
  }
  std::string file() { return read_file(join("Log", "20210315_SAT_ProtocolLog.txt")); }
  ScopedHooks hooks_{fake_time_hooks()};
};

TEST_F(ProtocolLogTest, LineOfEachKindOfFrame) {
  struct Case {
    std::string frame;
    unsigned char direction;
    std::string line;
  } cases[] = {
      {"\x02"
       "Abc|1\xB3\x03",
       0, "PC->SAT >> [<02>Abc|1<B3><03>]OK:a"},
      {"\x02"
       "Abc|1\xB3\x03",
       1, "SAT->PC << [<02>Abc|1<B3><03>]OK:b"},
      {"\x02"
       "Abc|1\xB3\x03",
       2, "PC->SAT >> [<02>Abc|1<B3><03>]OK:a"},
      {std::string("\x02"
                   "Abc|1\x00\x03",
                   8),
       0, "PC->SAT >> [<02>Abc|1<00><03>]WR:CKSUM=00h"},
      {std::string("\x02"
                   "Abc|1\x00\x03",
                   8),
       1, "SAT->PC << [<02>Abc|1<00><03>]WR:CKS=0x00"},
      {"Abc|1\xB3\x03", 0, "PC->SAT >> [Abc|1\xB3\x03]InvalidSatPkg"},
      {"\x02"
       "Abc|1",
       1,
       "SAT->PC << [\x02"
       "Abc|1]InvalidSatPkg"},
      // Too short for a checksum, and the shortest with a zero checksum.
      {"\x02\x03", 1, "SAT->PC << [\x02\x03]InvalidSatPkg"},
      {std::string("\x02\x00\x03", 3), 0, "PC->SAT >> [<02><00><03>]WR:CKSUM=00h"},
  };
  // As a terminated text, and by its length from a buffer that holds the frame and nothing more.
  std::string expected;
  for (const Case& c : cases) {
    log(c.frame, c.direction);
    const std::vector<char> exact(c.frame.begin(), c.frame.end());
    LogSATProtocolFrame(exact.data(), exact.size(), c.direction);
    expected += "20210315091502 " + c.line + "\n" + "20210315091502 " + c.line + "\n";
  }
  EXPECT_EQ(file(), text_mode(expected));
  EXPECT_EQ(std::string(gl_tSat.strSatProtLogFileName),
            std::string("Log") + PLAT_PATH_SEP + "20210315_SAT_ProtocolLog.txt");
}

TEST_F(ProtocolLogTest, FolderFollowsTheLogSetting) {
  enable_logging('3', "SatLogs");
  CreateSAT_ProtLogFile();
  log("\x02"
      "Abc|1\xB3\x03",
      0);
  EXPECT_EQ(read_file(join("SatLogs", "20210315_SAT_ProtocolLog.txt")),
            text_mode("20210315091502 PC->SAT >> [<02>Abc|1<B3><03>]OK:a\n"));
  EXPECT_EQ(std::string(gl_tSat.strSatProtLogFilePath), "SatLogs");
}

TEST_F(ProtocolLogTest, LoggingOffOpensNothing) {
  enable_logging('0');
  CreateSAT_ProtLogFile();
  log("\x02"
      "Abc|1\xB3\x03",
      0);
  EXPECT_EQ(gl_iFd, 0);
  EXPECT_FALSE(file_exists("Log"));
}

TEST_F(ProtocolLogTest, FolderThatCannotBeMadeOrDoesNotFit) {
  enable_logging('3', (std::string("no") + PLAT_PATH_SEP + "such" + PLAT_PATH_SEP + "dir").c_str());
  log("\x02"
      "Abc|1\xB3\x03",
      0);
  EXPECT_EQ(gl_iFd, 0);
  const std::string t = read_file("20210315_SAT_api.log");
  EXPECT_NE(t.find("Not Created!!!!!!!!!"), std::string::npos);
  EXPECT_NE(t.find("Trying to Open NOw"), std::string::npos);

  const std::string longName(230, 'd');
  enable_logging('3', longName.c_str());
  CreateSAT_ProtLogFile();
  EXPECT_EQ(gl_iFd, 0);
  EXPECT_FALSE(file_exists(longName));
}

TEST_F(ProtocolLogTest, FrameNearTheBufferSizeIsWrittenWhole) {
  // The longest frame the link keeps: its line is longer than the scratch buffer.
  const size_t len = GL_DEF_MAX_SAT_PKT_SIZE - 1;
  std::vector<char> frame(len + 2, 'F');
  frame[0] = '\x02';
  frame[len - 2] = '\x41';
  frame[len - 1] = '\x03';
  frame[len] = frame[len + 1] = '\0';
  CreateSAT_ProtLogFile();
  LogSATProtocolMsg(frame.data(), 1);
  const std::string f = file();
  const std::string head = "20210315091502 SAT->PC << [<02>FFF";
  const std::string tail = "F<41><03>]OK:b" + text_mode("\n");
  ASSERT_EQ(f.size(), (head.size() - 3) + (len - 3) + (tail.size() - 1));
  EXPECT_EQ(f.compare(0, head.size(), head), 0);
  EXPECT_EQ(f.compare(f.size() - tail.size(), tail.size(), tail), 0);
  EXPECT_TRUE(gl_bTmpBufComposed);
}

TEST_F(ProtocolLogTest, LongLinesOfEachKindAreWrittenWhole) {
  // Frames around the length up to which a line is composed before it is written.
  struct Case {
    const char* what;
    char cks;      // checksum byte ('\0': a zero checksum, the frame's text ends there)
    bool invalid;  // no STX: the raw text is logged
  };
  const Case kCases[] = {{"good", '\x41', false}, {"zero checksum", '\0', false}, {"invalid", '\x41', true}};
  for (const Case& c : kCases) {
    for (size_t len : {size_t{60000}, size_t{65500}, size_t{65600}, size_t{200000}}) {
      reset_log();
      std::remove(join("Log", "20210315_SAT_ProtocolLog.txt").c_str());
      std::vector<char> frame(len + 2, 'F');
      frame[0] = c.invalid ? 'X' : '\x02';
      frame[len - 2] = c.cks;
      frame[len - 1] = '\x03';
      frame[len] = frame[len + 1] = '\0';
      CreateSAT_ProtLogFile();
      LogSATProtocolMsg(frame.data(), 1);
      std::string expected = "20210315091502 SAT->PC << [";
      if (c.invalid) {
        expected += std::string(frame.data(), len) + "]InvalidSatPkg\n";
      } else {
        expected += "<02>" + std::string(len - 3, 'F') + (c.cks ? "<41><03>]OK:b\n" : "<00><03>]WR:CKS=0x00\n");
      }
      EXPECT_EQ(file(), text_mode(expected)) << c.what << " " << len;
    }
  }
}

TEST_F(ProtocolLogTest, NullFrame) {
  ASSERT_TRUE(plat_mkdir("Log"));
  LogSATProtocolMsg(nullptr, 0);
  EXPECT_NE(read_file(join("Log", "20210315_SAT_api.log")).find("All WR:pText=NUL"), std::string::npos);
}
}  // namespace
