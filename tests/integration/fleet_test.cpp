// SPDX-License-Identifier: MIT
// Several SATs behind one hub: each device driven by a worker process of its own, each client's
// calls on its own device, calls to different devices at the same time, and a worker that dies
// restarted while its caller is told the connection was lost.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fleet_fixture.h"

namespace tolvex_it {
namespace {

// Each client's sale is signed by its own device (its serial number in the key), and each
// worker has its own folder: its SAT.ini on its port and its own logs.
TEST_F(Fleet, EachClientSellsOnItsOwnDevice) {
  start_device(1);
  start_device(2);
  start_fleet(2, {{"sat1"}, {"sat2"}, {}});
  for (int k = 1; k <= 3; ++k) {
    const std::string name = "pos" + std::to_string(k);
    pos_folder(name, kTokens[k - 1], url());
    write(name + "/venda.xml", kSaleXml);
  }
  const std::string expected[] = {serial_of(1), serial_of(2), serial_of(1)};  // caixa3: the first device
  for (int k = 1; k <= 3; ++k) {
    RunResult r =
        pos("pos" + std::to_string(k), {"EnviarDadosVenda", std::to_string(k), "12345678", "@file:venda.xml"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string key = field(answers(r.out).at(0), 8);
    EXPECT_EQ(field(answers(r.out).at(0), 1), "06000") << r.out;
    EXPECT_EQ(key.substr(3 + 22, 9), expected[k - 1]) << key;
  }
  EXPECT_EQ(seen_by(1).size(), 2u);
  EXPECT_EQ(seen_by(2).size(), 1u);
  for (int n = 1; n <= 2; ++n) {
    const std::string folder = "hub/dispositivos/sat" + std::to_string(n);
    const std::string ini = read(folder + "/SAT.ini");
    EXPECT_NE(ini.find("SerialPortWindows=COM" + std::to_string(6 + n) + "\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FixarPorta=COM" + std::to_string(6 + n) + "\n"), std::string::npos) << ini;
    EXPECT_FALSE(list(folder + "/Log").empty()) << folder;
    EXPECT_GT(worker_pid("sat" + std::to_string(n)), 0) << hub_.out();
  }
  EXPECT_NE(worker_pid("sat1"), worker_pid("sat2"));
  // The activation codes of the hub's configuration are never in its output or call log.
  EXPECT_EQ(read("calls.log").find("12345678"), std::string::npos);
}

// While device 1 takes its time over a call, a call to device 2 is served to its end: the two
// queues do not wait for each other.
TEST_F(Fleet, CallsToTwoDevicesOverlap) {
  start_device(1, {"--delay-ms", "6000"});
  start_device(2);
  start_fleet(2, {{"sat1"}, {"sat2"}});
  pos_folder("pos1", kTokens[0], url(), {}, 30);
  pos_folder("pos2", kTokens[1], url());
  Process slow = start_pos("pos1", {"ConsultarSAT", "11"});
  ASSERT_TRUE(wait_commands(1, 1)) << read("emu1.rec");
  RunResult fast = pos("pos2", {"ConsultarSAT", "22"});
  ASSERT_EQ(fast.exit_code, 0) << fast.err;
  EXPECT_EQ(field(answers(fast.out).at(0), 1), "08000") << fast.out;
  EXPECT_FALSE(answered(1)) << "device 1 answered before device 2's call ended: nothing overlapped";
  RunResult r = slow.finish(60000);
  EXPECT_EQ(field(answers(r.out).at(0), 1), "08000") << r.out;
}

// A worker killed during a sale: the caller gets the lost-connection code (the sale may have been
// signed), never an answer; the hub starts another worker and the next call is served.
TEST_F(Fleet, KilledWorkerIsRestartedAndItsCallerToldTheConnectionWasLost) {
  start_device(1, {"--delay-ms", "3000"});
  start_fleet(1, {{"sat1"}});
  pos_folder("pos1", kTokens[0], url(), {}, 30);
  write("pos1/venda.xml", kSaleXml);
  const long first = worker_pid("sat1");
  ASSERT_GT(first, 0) << hub_.out();
  Process sale = start_pos("pos1", {"EnviarDadosVenda", "31", "12345678", "@file:venda.xml"});
  ASSERT_TRUE(wait_commands(1, 1)) << read("emu1.rec");
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  RunResult r = sale.finish(60000);
  EXPECT_NE(r.out.find("-06008"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("|06000|"), std::string::npos) << r.out;
  ASSERT_TRUE(hub_.wait_for_line("tolvex-hub: dispositivo sat1: processo reiniciado (1)", 10000)) << hub_.out();
  const long second = worker_pid("sat1");
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  // The device itself finishes the sale it took (its answer goes nowhere) before the next call.
  for (int waited = 0; waited < 20000 && !answered(1); waited += 20) usleep(20000);
  RunResult next = pos("pos1", {"ConsultarSAT", "32"});
  EXPECT_EQ(field(answers(next.out).at(0), 1), "08000") << next.out;
  EXPECT_NE(read("calls.log").find("resultado=\"conexão perdida\""), std::string::npos) << read("calls.log");
}

// Devices and clients that cannot be served are refused when the hub starts.
TEST_F(Fleet, WrongDevicesAreConfigurationFaults) {
  struct Case {
    std::string devices, clients, reason;
  } cases[] = {
      {R"([{"nome":"../x","porta":"COM7"}])", "[]", "nome de dispositivo inválido"},
      {R"([{"nome":"sat1","porta":"COM7\nEnable=0"}])", "[]", "porta válida"},
      {R"([{"nome":"sat1"}])", "[]", "porta válida"},
      {R"([{"nome":"sat1","porta":"COM7"},{"nome":"sat1","porta":"COM8"}])", "[]", "dispositivo repetido"},
      {R"([{"nome":"sat1","porta":"COM7"}])",
       R"([{"nome":"c","token_sha256":")" + std::string(64, 'a') + R"(","comandos":["*"],"dispositivo":"sat9"}])",
       "sat9, que não existe"},
  };
  for (const Case& c : cases) {
    write("bad.json", "{\"porta\":0,\"dispositivos\":" + c.devices + ",\"clientes\":" + c.clients + "}");
    RunResult r = run({native_bin() + "/tolvex-hub", "--config", path("bad.json")});
    EXPECT_EQ(r.exit_code, 1) << c.devices;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tolvex_it
