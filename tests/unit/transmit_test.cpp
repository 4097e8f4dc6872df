// SPDX-License-Identifier: MIT
// Frame transmission against a scripted SAT: the checksum put in place, pieces of 16384 bytes
// each waiting for ACK, NAK and silence, a stalled write, and the trace of large frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/transmit.h"
#include "kvl_utils/trace_log.h"
#include "serial_fake_port.h"
#include "support/test_support.h"

using namespace tolvex_test;
using fake_sat::Chunk;

namespace {
class TransmitTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    enable_logging('2');
    fake_sat::close_protocol_log();
  }
  void TearDown() override {
    fake_sat::close_protocol_log();
    ScratchDir::TearDown();
  }
  // Sends the command text "STX payload ETX" from a buffer like the shared one.
  // `call_limit` and `call_ms`: what one write call of the port takes at most, and how long it lasts.
  int send(const std::string& payload, std::vector<Chunk> script, uint32_t call_limit = UINT32_MAX,
           int64_t call_ms = 0) {
    fake_sat::reset(std::move(script));
    fake_sat::st().call_limit = call_limit;
    fake_sat::st().call_ms = call_ms;
    ScopedHooks hooks(fake_sat::hooks());
    const std::string text = "\x02" + payload + "\x03";
    buf_.assign(text.size() + 16, '\0');
    std::memcpy(buf_.data(), text.data(), text.size());
    PlatHandle h = fake_sat::open("\\\\?\\COM7");
    CreateSAT_ProtLogFile();  // as the session does before it sends
    start_ms_ = fake_sat::now_ms();
    return cSerialWriteBufW(buf_.data(), static_cast<int>(text.size()), &h);
  }
  // ACK after each of `pieces` write calls.
  static std::vector<Chunk> acks(int pieces) {
    std::vector<Chunk> s;
    for (int k = 1; k <= pieces; ++k) s.push_back({"\x06", k, 3});
    return s;
  }
  std::string trace() { return read_file(join("Log", "20210315_SAT_api.log")); }
  std::string protocol() { return read_file(join("Log", "20210315_SAT_ProtocolLog.txt")); }

  std::vector<char> buf_;
  int64_t start_ms_ = 0;
};

TEST_F(TransmitTest, SmallCommandGoesAsOnePieceWithItsChecksum) {
  const std::string payload = "ConsultarSAT|000001";
  EXPECT_EQ(send(payload, acks(1)), 22);
  const std::string expected = "\x02" + payload + "\x40\x03";
  EXPECT_EQ(fake_sat::written(), expected);
  EXPECT_EQ(std::string(buf_.data(), 23), expected + '\0');
  EXPECT_NE(trace().find("Sent ulTxPktSz[00022] PC->SAT >> ["), std::string::npos);
  EXPECT_NE(protocol().find(" PC->SAT >> [<02>ConsultarSAT|000001<40><03>]OK:a"), std::string::npos);
}

TEST_F(TransmitTest, ChecksumOf03BecomesO4) {
  EXPECT_EQ(send("\x01\x02", acks(1)), 5);  // 0x01 + 0x02 = 0x03
  EXPECT_EQ(fake_sat::written(), std::string("\x02\x01\x02\x04\x03"));
}

TEST_F(TransmitTest, LongFramesGoInAcknowledgedPieces) {
  struct Case {
    size_t frame_len;
    std::vector<size_t> pieces;
  } cases[] = {
      {16384, {16384}},
      {16385, {16384, 1}},  // the second piece is the ETX alone
      {2 * 16384 + 7, {16384, 16384, 7}},
  };
  for (const Case& c : cases) {
    const std::string payload(c.frame_len - 3, 'x');
    const int n = static_cast<int>(c.pieces.size());
    EXPECT_EQ(send(payload, acks(n)), static_cast<int>(c.frame_len));
    ASSERT_EQ(fake_sat::st().writes.size(), c.pieces.size()) << c.frame_len;
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(fake_sat::st().writes[i].bytes.size(), c.pieces[i]);
    EXPECT_EQ(fake_sat::written().back(), '\x03');
  }
}

TEST_F(TransmitTest, StrayBytesBeforeAckAreSkipped) {
  EXPECT_EQ(send("abc", {{"zz", 1, 5}, {"\x06", 1, 20}}), 6);
  const std::string t = trace();
  size_t first = t.find("Expected ACK or NAK");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(t.find("Expected ACK or NAK", first + 1), std::string::npos);
}

TEST_F(TransmitTest, NakToTheSecondPieceEndsTheCommand) {
  const std::string payload(3 * 16384, 'n');
  EXPECT_EQ(send(payload, {{"\x06", 1, 3}, {"\x15", 2, 3}}), -1005);
  EXPECT_EQ(fake_sat::st().writes.size(), 2u);  // the third piece is never sent
  // The NAK line shows the whole frame, however long.
  EXPECT_NE(trace().find("ER:NAK Recvd rcry[3]FAIL iPieceEnd[32768] PC->SAT >> [" + std::string(buf_.data()) + "]"),
            std::string::npos);
  EXPECT_EQ(protocol(), "");  // a failed frame never reaches the protocol log
}

TEST_F(TransmitTest, NoAnswerByteAfterAPiece) {
  EXPECT_EQ(send("abc", {}), -1);
  EXPECT_GT(fake_sat::now_ms() - start_ms_, 2000);
  EXPECT_LT(fake_sat::now_ms() - start_ms_, 2010);
  EXPECT_NE(trace().find("> 2000 timeout"), std::string::npos);
  EXPECT_NE(trace().find("]ER: LastError["), std::string::npos);

  // The device goes away while the library waits: -1 at once.
  Chunk gone;
  gone.fail = true;
  gone.after_writes = 1;
  EXPECT_EQ(send("abc", {gone}), -1);
  EXPECT_LT(fake_sat::now_ms() - start_ms_, 100);
  EXPECT_NE(trace().find("PORT LOST!!!!"), std::string::npos);
}

TEST_F(TransmitTest, OnePausePerPieceHoweverManyWriteCallsTakeIt) {
  // Two pieces (16384 bytes and 8). A piece's pause runs from the start of its first write call:
  // a port that takes a piece in one call pauses 1 ms after it; one whose calls take 5000 bytes
  // each still pauses once per piece; calls that last 1 ms each have used the pause up.
  struct Case {
    uint32_t call_limit;
    int64_t call_ms;
    int calls;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {UINT32_MAX, 0, 2, {1, 1}},
      {5000, 0, 5, {1, 1}},
      {5000, 1, 5, {}},
  };
  const std::string payload(16384 + 5, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    EXPECT_EQ(send(payload, {{"\x06", c.calls - 1, 3}, {"\x06", c.calls, 3}}, c.call_limit, c.call_ms),
              static_cast<int>(payload.size()) + 3);
    EXPECT_EQ(fake_sat::st().writes.size(), static_cast<size_t>(c.calls));
    EXPECT_EQ(fake_sat::st().sleeps, c.sleeps);
  }
}

TEST_F(TransmitTest, StalledWriteGivesUpAfter2s) {
  fake_sat::reset({});
  fake_sat::st().write_limit = 100;
  {
    ScopedHooks hooks(fake_sat::hooks());
    std::string text = "\x02" + std::string(300, 's') + "\x03";
    text.resize(text.size() + 2, '\0');
    PlatHandle h = fake_sat::open("\\\\?\\COM7");
    EXPECT_EQ(cSerialWriteBufW(&text[0], 302, &h), -1007);
  }
  EXPECT_NE(trace().find("iSent[100] iFrameLen[303] WriteFile rc[-01007]ER:SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT"),
            std::string::npos);
}

TEST_F(TransmitTest, LargeFrameTraceStaysBelowTheFrameSize) {
  // 64 pieces: each traced with a bounded text, the field walk once.
  enable_logging('3');
  const std::string payload = "EnviarDadosVenda|000002|12345678|" + std::string(64 * 16384 - 40, 'v');
  const int frame_len = static_cast<int>(payload.size()) + 3;
  EXPECT_EQ(send(payload, acks((frame_len + 16383) / 16384)), frame_len);
  const std::string t = trace();
  EXPECT_LT(t.size(), payload.size() * 3 / 2);  // the walk shows the long field once
  size_t big = 0;
  for (size_t at = t.find("]BIG of ["); at != std::string::npos; at = t.find("]BIG of [", at + 1)) ++big;
  EXPECT_EQ(big, 64u);
  size_t walks = 0;
  for (size_t at = t.find("Sat:NomeDoComando"); at != std::string::npos; at = t.find("Sat:NomeDoComando", at + 1))
    ++walks;
  EXPECT_EQ(walks, 1u);
  EXPECT_NE(t.find("...**BIGPKG SLL-SAT**...."), std::string::npos);
}

TEST_F(TransmitTest, LengthThatLeavesNoRoomIsRefused) {
  fake_sat::reset({});
  ScopedHooks hooks(fake_sat::hooks());
  PlatHandle h = fake_sat::open("\\\\?\\COM7");
  char one[2] = {'\x02', '\0'};
  EXPECT_EQ(cSerialWriteBufW(one, 1, &h), -1);
  EXPECT_EQ(cSerialWriteBufW(gl_TmpBuf, GL_DEF_MAX_SAT_PKT_SIZE - 1, &h), -1);
  EXPECT_EQ(fake_sat::written(), "");
}
}  // namespace
