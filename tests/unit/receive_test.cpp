// SPDX-License-Identifier: MIT
// Frame reception against a scripted SAT: ACK and NAK, the three receptions, the time limits of
// the first byte and of a stall, pieces of 16384 bytes, and frames that do not fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/receive.h"
#include "kvl_utils/trace_log.h"
#include "serial_fake_port.h"
#include "support/test_support.h"

using namespace tolvex_test;
using fake_sat::Chunk;
using fake_sat::frame;

namespace {
// The receiver's answers are one byte each, so the joined strings below, such as NAK + ACK, check
// both how many were sent and in which order.
const std::string ACK = "\x06";
const std::string NAK = "\x15";

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs cSerialReadBufW against a scripted device with its own clock. Each receive() starts a new
// script and a new record of the answers written. frame() adds three bytes to a payload (STX,
// checksum, ETX), and a good reception returns one less than the frame's length.
class ReceiveTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(plat_mkdir("Log"));
    enable_logging('3');
    // The protocol log is closed before and after each test, so a descriptor opened in one scratch
    // folder is not still in use in the next.
    fake_sat::close_protocol_log();
  }
  void TearDown() override {
    fake_sat::close_protocol_log();
    ScratchDir::TearDown();
  }
  // Runs one reception with `script`; the answer lands in buf_.
  int receive(std::vector<Chunk> script, int timeout = 10, int size = GL_DEF_MAX_SAT_PKT_SIZE) {
    // A chunk holds its bytes, the number of answers the device waits for, and a delay in
    // milliseconds: {f, 1, 60} arrives 60 ms after the first answer, and {f} alone needs no answer
    // first.
    fake_sat::reset(std::move(script));
    ScopedHooks hooks(fake_sat::hooks());
    // The filler is neither zero nor payload, so a zero found afterwards was written by the
    // reception.
    buf_.assign(static_cast<size_t>(size), 'Z');
    PlatHandle h = fake_sat::open("\\\\?\\COM7");
    // Taken after the port is open, so that elapsed() measures the reception alone.
    start_ms_ = fake_sat::now_ms();
    return cSerialReadBufW(buf_.data(), size, &h, timeout);
  }
  std::string trace() { return read_file(join("Log", "20210315_SAT_api.log")); }
  std::string protocol() { return read_file(join("Log", "20210315_SAT_ProtocolLog.txt")); }
  int64_t elapsed() { return fake_sat::now_ms() - start_ms_; }

  std::vector<char> buf_;
  int64_t start_ms_ = 0;
};

TEST_F(ReceiveTest, GoodFrameIsAcknowledgedAndItsPayloadHandedOver) {
  const std::string payload = "123456|08000|SAT em operaca";  // 27 bytes
  ASSERT_EQ(payload.size(), 27u);
  // The frame is 27 + 3 = 30 bytes, the 00030 of the trace; the result is 29.
  EXPECT_EQ(receive({{frame(payload)}}), 29);
  EXPECT_EQ(std::string(buf_.data()), payload);
  EXPECT_EQ(buf_[27], '\0');
  EXPECT_EQ(buf_[28], '\0');  // the rest of the buffer was cleared
  EXPECT_EQ(fake_sat::written(), ACK);
  EXPECT_NE(trace().find("SAT->DLL <<  TmpSatPkt[00030:"), std::string::npos);
  EXPECT_NE(protocol().find(" SAT->PC << [<02>" + payload), std::string::npos);
}

TEST_F(ReceiveTest, BadChecksumThenGoodSending) {
  const std::string payload = "000001|08000|SAT em operacao|0000|";
  // The second sending starts 60 ms after the NAK, inside the 100 ms allowed. The payload is 34
  // bytes, so the result is 36.
  EXPECT_EQ(receive({{frame(payload, false)}, {frame(payload), 1, 60}}), static_cast<int>(payload.size()) + 2);
  EXPECT_EQ(fake_sat::written(), NAK + ACK);
  EXPECT_EQ(std::string(buf_.data()), payload);
  const std::string t = trace();
  EXPECT_NE(t.find("Sent NAK:MissMatch!!!!"), std::string::npos);
  EXPECT_NE(t.find("WARNING!!! [iChkPos!=iPos]"), std::string::npos);
  // Both sendings reach the protocol log.
  const std::string log = protocol();
  const std::string line = "SAT->PC << [<02>" + payload;
  ASSERT_NE(log.find(line), std::string::npos);
  // Searching from one past the first match demands a second, separate entry.
  EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos);
}

TEST_F(ReceiveTest, NewSendingAfterMismatchMustStartWithin100ms) {
  // At 150 ms the new sending is too late. The silence that follows a NAK is not answered again,
  // so one NAK is all that is written.
  EXPECT_EQ(receive({{frame("abc", false)}, {frame("abc"), 1, 150}}), -1);
  EXPECT_EQ(fake_sat::written(), NAK);
  EXPECT_NE(trace().find("TIMEOUT!!!!"), std::string::npos);
}

TEST_F(ReceiveTest, ThreeBadChecksumsFail) {
  // Each repeat waits for one more answer: the second for one NAK, the third for two. The third
  // failure is still answered with NAK before the reception gives up, and the caller's buffer is
  // left empty.
  EXPECT_EQ(receive({{frame("abc", false)}, {frame("abc", false), 1, 5}, {frame("abc", false), 2, 5}}), -1);
  EXPECT_EQ(fake_sat::written(), NAK + NAK + NAK);
  EXPECT_NE(trace().find("FAIL TOO MANY ERRORS!!!"), std::string::npos);
  EXPECT_EQ(buf_[0], '\0');
}

TEST_F(ReceiveTest, NoFirstByteWithinTheCommandsTimeout) {
  EXPECT_EQ(receive({}, 10), -1);
  // The timeout is passed in seconds, so 10 becomes 10000 ms. The upper bound leaves 3 ms for the
  // last wait to overshoot.
  EXPECT_GT(elapsed(), 10000);
  EXPECT_LE(elapsed(), 10003);
  EXPECT_EQ(fake_sat::written(), "");  // no NAK, no second attempt
  EXPECT_NE(trace().find("> iTimeout[10000] TIMEOUT!!!!"), std::string::npos);
}

TEST_F(ReceiveTest, StrayByteBeforeStxTakesItsPlace) {
  // The 'X' (58h) lands where STX belongs, so the good frame behind it is refused too. The script
  // has no further sending, hence -1 after a single NAK.
  EXPECT_EQ(receive({{"X" + frame("abc")}}), -1);
  EXPECT_EQ(fake_sat::written(), NAK);
  EXPECT_NE(trace().find("TmpSatPkt[0]=[58h] EXPECTED STX!!!!"), std::string::npos);
}

TEST_F(ReceiveTest, EtxInsidePayloadEndsTheFrame) {
  // The literal is split because \x03 would otherwise take the following c and d as hex digits.
  // The frame is cut at the first ETX, after STX, a, b, ETX: four bytes, with 'b' (62h) read as
  // the checksum against 61h computed for 'a'.
  EXPECT_EQ(receive({{frame("ab\x03"
                            "cd")}}),
            -1);
  EXPECT_EQ(fake_sat::written(), NAK);
  EXPECT_NE(trace().find("CKS[62h] != ucCkSumCalc[61h] iLen[00004]"), std::string::npos);
}

TEST_F(ReceiveTest, PiecesOf16KAreAcknowledged) {
  // A piece is acknowledged only when the frame goes on after it. For 3 * 16384 + 10 bytes that
  // makes three piece ACKs and one for the frame; a frame that ends exactly at 16384 gets just its
  // own.
  struct Case {
    size_t frame_len;
    std::string acks;
  } cases[] = {
      {16384, ACK},        // one piece: only the frame's ACK
      {16385, ACK + ACK},  // a piece ACK, then the ETX alone and the frame's ACK
      {3 * 16384 + 10, ACK + ACK + ACK + ACK},
  };
  for (const Case& c : cases) {
    const std::string payload(c.frame_len - 3, 'p');
    // The device sends each piece after the ACK of the one before.
    std::vector<Chunk> script;
    const std::string f = frame(payload);
    // Chunk k waits for k answers, so a piece ACK that is missing would stall the script.
    for (size_t at = 0, k = 0; at < f.size(); at += 16384, ++k)
      script.push_back({f.substr(at, 16384), static_cast<int>(k), 1});
    EXPECT_EQ(receive(script), static_cast<int>(c.frame_len) - 1) << c.frame_len;
    EXPECT_EQ(fake_sat::written(), c.acks) << c.frame_len;
    EXPECT_EQ(std::string(buf_.data()), payload) << c.frame_len;
  }
  // After the first piece the next boundary is 32768, and the wait for more data is 100 ms.
  EXPECT_NE(trace().find("iPos[16384] lNext[32768] Diff[16384] iTimeout[100] Diff To Read 16KBytes Packet!!!"),
            std::string::npos);
  EXPECT_NE(trace().find("**BIG_RSP_PKT"), std::string::npos);
}

TEST_F(ReceiveTest, StallInsideAFrameIsAnsweredWithNakAndAllows2sForTheNextSending) {
  const std::string f = frame(std::string(200, 'q'));
  // Only 50 of the 203 bytes arrive before the line goes quiet. The full frame follows 1900 ms
  // after the NAK, within the 2 s; after a checksum mismatch it would have been too late.
  EXPECT_EQ(receive({{f.substr(0, 50)}, {f, 1, 1900}}), static_cast<int>(f.size()) - 1);
  EXPECT_EQ(fake_sat::written(), NAK + ACK);
  EXPECT_NE(trace().find("TIMEOUT!! >> Send NAK"), std::string::npos);

  // The same stall with the new sending at 2100 ms, just past the limit: one NAK and no further
  // attempt.
  EXPECT_EQ(receive({{f.substr(0, 50)}, {f, 1, 2100}}), -1);
  EXPECT_EQ(fake_sat::written(), NAK);
}

TEST_F(ReceiveTest, FrameFillingTheWholeWorkAreaIsReceived) {
  // 10,485,760 bytes: its payload and terminator fill the caller's buffer but two bytes.
  const std::string payload(GL_DEF_MAX_SAT_PKT_SIZE - 3, 'L');
  std::vector<Chunk> script;
  const std::string f = frame(payload);
  ASSERT_EQ(f.size(), static_cast<size_t>(GL_DEF_MAX_SAT_PKT_SIZE));
  for (size_t at = 0, k = 0; at < f.size(); at += 16384, ++k)
    script.push_back({f.substr(at, 16384), static_cast<int>(k), 0});
  EXPECT_EQ(receive(script), GL_DEF_MAX_SAT_PKT_SIZE - 1);
  EXPECT_EQ(std::strlen(buf_.data()), payload.size());
  // 10,485,760 / 16384 is exactly 640 pieces: 639 piece ACKs, then the ACK of the frame that ends
  // with the last one.
  EXPECT_EQ(fake_sat::written(), repeat(ACK, 640));
  // The protocol log takes the frame by its length: the whole frame, rendered, on one line.
  const std::string log = protocol();
  char cks[8];
  std::snprintf(cks, sizeof cks, "<%02X>", static_cast<unsigned char>(f[f.size() - 2]));
  const std::string tail = std::string(10, 'L') + cks + "<03>]OK:b" + text_mode("\n");
  // In order: time stamp and space (15), direction (11), opening bracket (1), <02> (4), the
  // payload, checksum and ETX in hex (8), "]OK:b" (5) and the line end.
  EXPECT_EQ(log.size(), 15 + 11 + 1 + 4 + payload.size() + 8 + 5 + text_mode("\n").size());
  EXPECT_EQ(log.compare(log.size() - tail.size(), tail.size(), tail), 0);
}

TEST_F(ReceiveTest, FrameBeyondTheWorkAreaIsRefusedWithoutOverrun) {
  // More than 10 MiB without an ETX, and a frame one byte longer than the work area.
  const std::string endless(GL_DEF_MAX_SAT_PKT_SIZE + 5000, 'A');
  const std::string over = frame(std::string(GL_DEF_MAX_SAT_PKT_SIZE - 2, 'B'));
  for (const std::string* f : {&endless, &over}) {
    std::vector<Chunk> script;
    for (size_t at = 0, k = 0; at < f->size(); at += 16384, ++k)
      script.push_back({f->substr(at, 16384), static_cast<int>(k), 0});
    EXPECT_EQ(receive(script), -1);
    // The first 639 pieces are acknowledged as usual. The 640th fills the work area without an
    // ETX, so it gets the NAK, even when a single byte was still to come.
    EXPECT_EQ(fake_sat::written(), repeat(ACK, 639) + NAK);
    EXPECT_EQ(buf_[0], '\0');
  }
  EXPECT_NE(trace().find("FRAME TOO LONG!!!! Sent NAK"), std::string::npos);
}

TEST_F(ReceiveTest, AnswerLongerThanTheCallersBufferIsRefused) {
  // A good frame of 43 bytes meets a buffer of 16. It is refused with NAK rather than cut short.
  EXPECT_EQ(receive({{frame(std::string(40, 'c'))}}, 10, 16), -1);
  EXPECT_EQ(fake_sat::written(), NAK);
  EXPECT_NE(trace().find("ANSWER DOES NOT FIT!!!!"), std::string::npos);
}

TEST_F(ReceiveTest, DeviceVanishingMidFrameEndsTheReception) {
  const std::string f = frame(std::string(100, 'v'));
  // A chunk marked as failing makes the port itself fail, here 5 ms after the first 30 bytes.
  Chunk gone;
  gone.fail = true;
  gone.delay_ms = 5;
  EXPECT_EQ(receive({{f.substr(0, 30)}, gone}), -1);
  // A lost port ends the reception at once, without waiting out the stall limit and without
  // writing an answer to a device that is gone.
  EXPECT_LT(elapsed(), 100);
  EXPECT_EQ(fake_sat::written(), "");
  EXPECT_NE(trace().find("PORT LOST!!!!"), std::string::npos);
}

TEST_F(ReceiveTest, AckThatCannotBeWritten) {
  fake_sat::reset({});
  // With a limit of 0 the fake port accepts no byte, so the ACK fails and leaves nothing in
  // written().
  fake_sat::st().write_limit = 0;
  ScopedHooks hooks(fake_sat::hooks());
  PlatHandle h = fake_sat::open("\\\\?\\COM7");
  EXPECT_EQ(lSerialWriteAck(&h, 1), -1);
  EXPECT_NE(trace().find("Win Error writing ACK"), std::string::npos);
  fake_sat::st().write_limit = UINT32_MAX;
  // The second argument chooses the answer: nonzero sends ACK, 0 sends NAK. Success returns 0.
  EXPECT_EQ(lSerialWriteAck(&h, 0), 0);
  EXPECT_EQ(fake_sat::written(), NAK);
  EXPECT_NE(trace().find("Sent[15h]NAK"), std::string::npos);
}
}  // namespace
