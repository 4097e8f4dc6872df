// SPDX-License-Identifier: MIT
// The serial link end to end against tolvex-emulator on a real pseudo-terminal: the bytes on the
// wire, pieces of 16384 bytes both ways, resends, stalls, stray bytes, NAKs, time-outs, answers at
// the 10 MiB limit, the protocol log, a vanished device, and the rotation of oversized logs.
#include <ctime>
#include <regex>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

const std::string ACK = "\x06";
const std::string NAK = "\x15";
const char* const kReceiveError =
    R"(SAT Erro\[-00001\]Win Falha ao receber resposta do  SAT L\[\d{4}\] F\[Communicate\] )";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The link scenarios pin the device's answers to plain ASCII texts, so that the frames and
// checksums they check do not follow the emulator's messages.
class SerialLink : public SerialScenario {
 protected:
  void start_emulator(std::vector<std::string> args) {
    for (const char* a : {"ConsultarSAT={session}|08000|SAT em operacao||",
                          "EnviarDadosVenda={session}|06000|0000|Emitido com sucesso + conteudo notas.||"}) {
      args.push_back("--answer");
      args.push_back(a);
    }
    SerialScenario::start_emulator(args);
  }
};

TEST_F(SerialLink, ConsultarSatEndToEnd) {
  write("SAT.ini", serial_ini());
  start_emulator({});
  RunResult r = cli({"ConsultarSAT", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string payload = "000001|08000|SAT em operacao||";
  EXPECT_EQ(answer(r), payload);
  stop_emulator();
  EXPECT_EQ(recorded("RX"), std::string("\x02"
                                        "ConsultarSAT|000001\x40\x03") +
                                ACK);
  EXPECT_EQ(recorded("TX"), ACK + sat_frame(payload));
  EXPECT_EQ(sat_frame(payload), std::string("\x02") + payload + "\x4D\x03");

  std::vector<std::string> log = protocol_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\d{14} PC->SAT >> \[<02>ConsultarSAT\|000001<40><03>\]OK:a)")))
      << log[0];
  EXPECT_TRUE(std::regex_match(
      log[1], std::regex(R"(\d{14} SAT->PC << \[<02>000001\|08000\|SAT em operacao\|\|<4D><03>\]OK:b)")))
      << log[1];
}

TEST_F(SerialLink, PiecesOf16KBothWays) {
  const std::string head = "EnviarDadosVenda|000002|12345678|";
  // Frame length, and the ACKs the receiving side gives for it.
  const std::vector<std::pair<size_t, int>> cases = {{16384, 1}, {16385, 2}, {2 * 16384 + 100, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    write("SAT.ini", serial_ini());
    write("venda.xml", std::string(c.first - 3 - head.size(), 'v'));
    write("emu.rec", "");
    start_emulator({"--answer-size", std::to_string(c.first)});
    RunResult r = cli({"EnviarDadosVenda", "2", "12345678", "@file:venda.xml"});
    stop_emulator();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string a = answer(r);
    EXPECT_EQ(a.size(), c.first - 3);
    EXPECT_EQ(a.compare(0, 13, "000002|06000|"), 0);
    const std::string rx = recorded("RX");
    const std::string tx = recorded("TX");
    EXPECT_EQ(rx.size(), c.first + c.second);
    EXPECT_EQ(rx.substr(c.first), repeat(ACK, c.second));  // the library's ACKs of the answer
    EXPECT_EQ(rx.substr(0, head.size() + 1), "\x02" + head);
    EXPECT_EQ(tx.substr(0, c.second), repeat(ACK, c.second));  // the device's ACKs of the command
    EXPECT_EQ(tx.substr(c.second), sat_frame(a));
  }
}

TEST_F(SerialLink, OneBadChecksumThenSuccess) {
  write("SAT.ini", serial_ini());
  start_emulator({"--bad-checksum", "1"});
  RunResult r = cli({"ConsultarSAT", "1"});
  stop_emulator();
  EXPECT_EQ(answer(r), "000001|08000|SAT em operacao||");
  EXPECT_EQ(recorded("RX").substr(22), NAK + ACK);
  std::vector<std::string> log = protocol_lines();
  ASSERT_EQ(log.size(), 3u);  // the command, the bad sending and the good one
  EXPECT_NE(log[1].find("SAT->PC << [<02>000001|08000|SAT em operacao||<4E><03>]OK:b"), std::string::npos);
}

TEST_F(SerialLink, ThreeBadChecksumsFail) {
  write("SAT.ini", serial_ini());
  start_emulator({"--bad-checksum", "3"});
  RunResult r = cli({"ConsultarSAT", "1"});
  stop_emulator();
  EXPECT_TRUE(std::regex_match(answer(r) + " ", std::regex(std::string(kReceiveError) + " ?"))) << answer(r);
  EXPECT_EQ(recorded("RX").substr(22), NAK + NAK + NAK);
}

TEST_F(SerialLink, StallStrayBytesAndStrayAckBytes) {
  // A stall is noticed once the read of the rest of the piece ends (n + 1 ms for n missing
  // bytes), so it is placed near the end of the first piece.
  const std::vector<std::vector<std::string>> faults = {
      {"--answer-size", "16400", "--stall-after", "16380"}, {"--stray-before-stx", "XY"}, {"--stray-during-ack", "zz"}};
  const std::vector<std::string> rx_after = {NAK + ACK + ACK, NAK + ACK, ACK};
  for (size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(faults[i][0]);
    write("SAT.ini", serial_ini());
    write("emu.rec", "");
    start_emulator(faults[i]);
    RunResult r = cli({"ConsultarSAT", "1"});
    stop_emulator();
    EXPECT_EQ(answer(r).compare(0, 30, "000001|08000|SAT em operacao||"), 0) << answer(r);
    EXPECT_EQ(recorded("RX").substr(22), rx_after[i]);
  }
}

TEST_F(SerialLink, NakToAPieceOfTheCommand) {
  write("SAT.ini", serial_ini());
  write("venda.xml", std::string(2 * 16384 + 10, 'v'));
  start_emulator({"--nak-piece", "2"});
  RunResult r = cli({"EnviarDadosVenda", "2", "12345678", "@file:venda.xml"});
  stop_emulator();
  EXPECT_TRUE(std::regex_match(
      answer(r),
      std::regex(
          R"(SAT Erro\[-01005\]Win Falha ao enviar Comando ao SAT\[\\\\\?\\COM7\] L\[\d{4}\] F\[Communicate\] ?)")))
      << answer(r);
  EXPECT_EQ(recorded("RX").size(), 2u * 16384);  // the third piece never went out
  EXPECT_EQ(recorded("TX"), ACK + NAK);
}

TEST_F(SerialLink, NoAnswerWithinTheCommandsTimeout) {
  write("SAT.ini", serial_ini({"ConsultarSAT                  =  1"}));
  start_emulator({"--no-answer"});
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = cli({"ConsultarSAT", "1"});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  stop_emulator();
  EXPECT_TRUE(std::regex_match(answer(r) + " ", std::regex(std::string(kReceiveError) + " ?"))) << answer(r);
  EXPECT_GE(ms, 1000);
  EXPECT_EQ(recorded("RX").substr(22), "");  // no NAK: the library gave up at once
}

TEST_F(SerialLink, AnswerFillingTheBufferIsTakenOneByteMoreIsRefused) {
  // 10,485,760 bytes: payload and terminator fit the 10 MiB buffer. One byte more leaves no ETX
  // within the work area: NAK after its 639 acknowledged pieces, and the receive error.
  const size_t frame = 10485760;
  write("SAT.ini", serial_ini({"ConsultarSAT                  = 30"}));
  start_emulator({"--answer-size", std::to_string(frame)});
  RunResult r = cli({"ConsultarSAT", "1"}, CliRun{{}, false, 120000});
  stop_emulator();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string a = answer(r);
  EXPECT_EQ(a.size(), frame - 3);
  EXPECT_EQ(a.compare(0, 30, "000001|08000|SAT em operacao||"), 0);
  EXPECT_EQ(a.find_first_not_of('A', 30), std::string::npos);
  EXPECT_EQ(recorded("RX").substr(22), repeat(ACK, 640));
  std::vector<std::string> log = protocol_lines();
  ASSERT_EQ(log.size(), 2u);
  const std::string l = log[1];
  EXPECT_EQ(l.size(), 14 + 1 + 11 + 1 + 4 + (frame - 3) + 8 + 1 + 4);
  const std::string head = "SAT->PC << [<02>000001|08000|SAT em operacao||";
  EXPECT_EQ(l.compare(15, head.size(), head), 0) << l.substr(0, 80);
  EXPECT_NE(l.find("AAAA<"), std::string::npos);

  write("emu.rec", "");
  start_emulator({"--answer-size", std::to_string(frame + 1)});
  r = cli({"ConsultarSAT", "2"}, CliRun{{}, false, 120000});
  stop_emulator();
  EXPECT_TRUE(std::regex_match(answer(r) + " ", std::regex(std::string(kReceiveError) + " ?")))
      << answer(r).substr(0, 200);
  EXPECT_EQ(recorded("RX").substr(22), repeat(ACK, 639) + NAK);
}

TEST_F(SerialLink, DeviceVanishingMidFrameThenNextCallWorks) {
  write("SAT.ini", serial_ini());
  // Gone near the end of the answer's first piece: the reads of the rest are short (under Wine a
  // vanished pty reads empty until the read's own time-out of n + 1 ms).
  start_emulator({"--answer-size", "16400", "--vanish-after", "16380"});
  Process cli_run = start_cli({"ConsultarSAT", "1", "--", "pause", "--", "ConsultarSAT", "2"});
  ASSERT_TRUE(cli_run.wait_for_line("paused", 30000)) << cli_run.out();
  EXPECT_TRUE(std::regex_match(lines(cli_run.out())[0] + " ", std::regex(std::string(kReceiveError) + " ?")))
      << cli_run.out();
  emulator_.finish(10000);  // it left by itself
  write("emu.rec", "");
  start_emulator({});
  cli_run.send("\n");
  RunResult r = cli_run.finish(30000);
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[2], "000002|08000|SAT em operacao||");
}

TEST_F(SerialLink, ProtocolLogIsClosedAtTheNextCallAtEveryLogMode) {
  // A first call that fails before any frame is logged, then a second call. A long command whose
  // first piece the device refuses has had its trace text composed (whether or not the level
  // writes it): the second call closes and reopens the log, silently. A call that never reached
  // the port composed nothing: the second call finds the log still open and says so on standard
  // output, among tolvex-cli's answers.
  const std::regex still_open(R"(\[\d{4}\] \[[^\]]*protocol_log\.cpp\] \[CreateSAT_ProtLogFile\]--- rc\[\d{5}\] )"
                              R"(gl_tSat\.strSatProtLogFilePath\[Log\] gl_iFd\[[0-9A-F]{8}h\])");
  write("venda.xml", std::string(2000, 'v'));
  for (const char* mode : {"LogMode=1", "LogMode=5"}) {
    SCOPED_TRACE(mode);
    write("SAT.ini", serial_ini({mode}));
    ASSERT_EQ(run({"rm", "-rf", "Log"}).exit_code, 0);
    write("emu.rec", "");
    start_emulator({"--nak-piece", "1"});
    Process run_cli =
        start_cli({"EnviarDadosVenda", "1", "12345678", "@file:venda.xml", "--", "pause", "--", "ConsultarSAT", "2"});
    ASSERT_TRUE(run_cli.wait_for_line("paused", 30000)) << run_cli.out();
    stop_emulator();
    start_emulator({});
    run_cli.send("\n");
    RunResult r = run_cli.finish(30000);
    stop_emulator();
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out.substr(0, 2000);
    EXPECT_EQ(out[1], "paused");
    out.erase(out.begin() + 1);
    EXPECT_EQ(out[0].compare(0, 15, "SAT Erro[-01005"), 0) << out[0];
    EXPECT_EQ(out[1], "000002|08000|SAT em operacao||");
    EXPECT_EQ(protocol_lines().size(), 2u);  // the second call's command and answer

    ASSERT_EQ(run({"rm", "-rf", "Log"}).exit_code, 0);
    r = cli({"ConsultarSAT", "3", "--", "ConsultarSAT", "4"});  // no device on COM7
    out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out.substr(0, 2000);
    EXPECT_TRUE(std::regex_match(out[1], still_open)) << out[1];
    const std::vector<std::string> kept = answers(r.out);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], out[0]);
    EXPECT_EQ(kept[1], out[2]);
    EXPECT_EQ(out[2].compare(0, 9, "SAT Erro["), 0) << out[2];
  }
}

// The date part of today's log names: UTC for the trace log, local time for the protocol log.
std::string date_of(bool utc) { return date_text(std::time(nullptr), utc, "%Y%m%d"); }

TEST_F(SerialLink, OversizedLogsAreRotatedAtTheNextCall) {
  write("SAT.ini", serial_ini({"LogFileMaxSize=1000", "LogFileName=SAT_api.log"}));
  ASSERT_EQ(run({"mkdir", "-p", "Log"}).exit_code, 0);
  const std::string trace = "Log/" + date_of(true) + "_SAT_api.log";
  const std::string prot = "Log/" + date_of(false) + "_SAT_ProtocolLog.txt";
  write(trace, std::string(2000, 't'));
  write(prot, std::string(3500, 'p'));
  start_emulator({});
  RunResult r = cli({"ConsultarSAT", "1", "--", "ConsultarSAT", "2"});
  stop_emulator();
  ASSERT_EQ(lines(r.out).size(), 2u) << r.out;
  EXPECT_EQ(lines(r.out)[1], "000002|08000|SAT em operacao||");
  // The first call wrote into the oversized files; the second moved them away first.
  EXPECT_EQ(read(trace + "_bkp_00.log").compare(0, 2000, std::string(2000, 't')), 0);
  EXPECT_NE(read(trace + "_bkp_00.log").find("MOVE:OLD"), std::string::npos);
  const std::string old_prot = read(prot + "_bkp_00.txt");
  EXPECT_NE(old_prot.find("ConsultarSAT|000001"), std::string::npos);
  const std::string new_prot = read(prot);
  EXPECT_EQ(new_prot.find("ConsultarSAT|000001"), std::string::npos);
  EXPECT_NE(new_prot.find("ConsultarSAT|000002"), std::string::npos);
  EXPECT_EQ(read(trace).find(std::string(100, 't')), std::string::npos);
}

}  // namespace
}  // namespace tolvex_it
