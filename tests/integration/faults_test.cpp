// SPDX-License-Identifier: MIT
// Faults from outside, one row each: the device dying or babbling, a library process killed in
// the middle of its work, the port held elsewhere, broken SAT.ini files and log folders that take
// no writing. After every row: no crash or hang, the caller got a text, the result files and log
// lines of earlier calls are intact, the port and the lock are free and the next call works.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

const std::string kQueryAnswer = "|08000|SAT em operação||";

class Faults : public SerialScenario {
 protected:
  void SetUp() override {
    SerialScenario::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    write("SAT.ini", result_ini());
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    SerialScenario::TearDown();
  }
  // Waits until the emulator's record holds at least `bytes` bytes in direction `tag`.
  bool wait_recorded(const std::string& tag, size_t bytes, int timeout_ms = 60000) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      // Each recorded byte takes three characters of a line; count the lines of the direction.
      if (recorded(tag).size() >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // A query of `session` answered by the running emulator: its own answer, whole.
  void expect_own_answer(int session, const std::string& where) {
    RunResult r = cli({"ConsultarSAT", std::to_string(session)});
    EXPECT_EQ(r.exit_code, 0) << where << r.err;
    EXPECT_EQ(answer(r).compare(0, 6 + kQueryAnswer.size(), session_text(session) + kQueryAnswer), 0)
        << where << ": " << answer(r).substr(0, 200);
  }
  // Mounts a tmpfs of `kib` KiB on the scenario folder `name`; false where this may not mount.
  bool mount_tmpfs(const std::string& name, int kib, bool read_only = false) {
    const std::string opts = "size=" + std::to_string(kib) + "k,mode=0777";
    mkdir(path(name).c_str(), 0777);
    if (mount("tmpfs", path(name).c_str(), "tmpfs", read_only ? MS_RDONLY : 0, opts.c_str()) != 0) {
      std::printf("[ row      ] no tmpfs here (%s): the row is skipped\n", std::strerror(errno));
      return false;
    }
    mounts_.push_back(path(name));
    return true;
  }
  void unmount_all() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
  }
  // What every file of Log holds, in name order.
  std::string all_logs() const {
    std::string all;
    for (const std::string& n : list("Log")) all += read("Log/" + n);
    return all;
  }

  std::vector<std::string> mounts_;
};

// One row: its name, the emulator it runs against (null: none), and what it does; the row's
// caller gets the texts it returns.
struct FaultRow {
  const char* name;
  bool native_only;
  std::vector<std::string> emulator;  // options; {"-"} for no emulator
  std::function<std::vector<RunResult>()> act;
};

std::string bytes_of(char c, size_t n) { return std::string(n, c); }

TEST_F(Faults, EveryRowLeavesTheLibraryUsable) {
  if (long_scenarios_off()) GTEST_SKIP() << "TOLVEX_IT_RELIABILITY=0";
  // The earlier work every row must leave intact.
  start_emulator({});
  RunResult first = cli({"EnviarDadosVenda", "4242", "12345678", "<CFe>earlier</CFe>"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  stop_emulator();
  const std::vector<std::string> earlier_results = list("out");
  ASSERT_EQ(earlier_results.size(), 1u);
  const std::string earlier_result = read("out/" + earlier_results[0]);
  const std::string earlier_logs = all_logs();
  ASSERT_NE(earlier_logs.find("EnviarDadosVenda|004242"), std::string::npos);

  const std::string ten_mib_answer = std::to_string(10485759);
  std::string garbage;
  for (int i = 0; i < 60000; ++i) garbage += static_cast<char>(0x20 + (i * 7919) % 90);

  // A row whose caller makes one query.
  auto query = [&](int session, int timeout_ms = 60000) {
    return [&, session, timeout_ms] {
      return std::vector<RunResult>{cli({"ConsultarSAT", std::to_string(session)}, CliRun{{}, false, timeout_ms})};
    };
  };
  const std::vector<FaultRow> rows = {
      {"device vanishes mid-answer", false, {"--answer-size", "100000", "--vanish-after", "50000"}, query(11)},
      {"device killed mid-command",
       false,
       {},
       [&] {
         write("venda.xml", std::string(3 << 20, 'v'));
         Process p = start_cli({"EnviarDadosVenda", "12", "12345678", "@file:venda.xml"});
         EXPECT_TRUE(wait_recorded("RX", 200000));
         ::kill(emulator_.pid(), SIGKILL);
         emulator_.finish(10000);
         return std::vector<RunResult>{p.finish(120000)};
       }},
      {"library killed holding the lock",
       false,
       {"-"},
       [&] {
         Process holder = start_cli({"hold-lock", "60000"});
         EXPECT_TRUE(holder.wait_for_line("locked")) << holder.out();
         holder.kill_now();
         return std::vector<RunResult>{cli({"VersaoDllTolvex"})};
       }},
      {"library killed mid-answer of 10 MiB",
       false,
       {"--answer-size", ten_mib_answer},
       [&] {
         Process p = start_cli({"ConsultarSAT", "13"});
         EXPECT_TRUE(wait_recorded("TX", 1 << 20));
         p.kill_now();
         // At once, against the same device: the next caller gets its own answer.
         expect_own_answer(14, "after the killed answer");
         return std::vector<RunResult>{};
       }},
      {"library killed mid-command of 10 MiB",
       false,
       {},
       [&] {
         write("venda.xml", std::string(10000000, 'v'));
         Process p = start_cli({"EnviarDadosVenda", "15", "12345678", "@file:venda.xml"});
         EXPECT_TRUE(wait_recorded("RX", 1 << 20));
         p.kill_now();
         expect_own_answer(16, "after the killed command");
         return std::vector<RunResult>{};
       }},
      {"garbage before the answer", false, {"--stray-before-stx", garbage}, query(17)},
      {"ACK flood", false, {"--stray-before-stx", bytes_of('\x06', 60000)}, query(18)},
      {"NAK flood", false, {"--stray-before-stx", bytes_of('\x15', 60000)}, query(19)},
      {"STX flood", false, {"--stray-before-stx", bytes_of('\x02', 60000)}, query(20)},
      {"ACK flood while the command goes", false, {"--stray-during-ack", bytes_of('\x06', 2000)}, query(21)},
      {"more than 10 MiB without an ETX", false, {"--answer-size", std::to_string(12 << 20)}, query(22, 180000)},
      {"port held by another process",
       true,
       {},
       [&] {
         // flock(1) holds the device as another library's open would; the library's pauses
         // between its three attempts are cut through the seam.
         RunResult dev = run({"readlink", "-f", com_link()});
         std::string device = lines(dev.out).at(0);
         Process holder = spawn({"flock", "-x", device, "sh", "-c", "echo held; exec sleep 60"}, dir(), {});
         EXPECT_TRUE(holder.wait_for_line("held", 10000));
         CliRun shortened;
         shortened.core = true;
         shortened.options = {"--sleep-max-ms", "50"};
         RunResult r = cli({"ConsultarSAT", "23"}, shortened);
         holder.kill_now();
         EXPECT_NE(answer(r).find("Erro de Comunicacao com SAT"), std::string::npos) << answer(r);
         return std::vector<RunResult>{r};
       }},
      {"SAT.ini of binary bytes",
       false,
       {},
       [&] {
         std::string bin;
         for (int i = 0; i < 4096; ++i) bin += static_cast<char>((i * 131) & 0xFF);
         write("SAT.ini", bin);
         return std::vector<RunResult>{cli({"ConsultarSAT", "24"})};
       }},
      {"SAT.ini of 1 MB",
       false,
       {},
       [&] {
         write("SAT.ini", std::string(1 << 20, '[') + "\n" + result_ini());
         return std::vector<RunResult>{cli({"ConsultarSAT", "25"})};
       }},
      {"SAT.ini a FIFO",
       true,
       {},
       [&] {
         unlink(path("SAT.ini").c_str());
         EXPECT_EQ(mkfifo(path("SAT.ini").c_str(), 0666), 0);
         return std::vector<RunResult>{cli({"ConsultarSAT", "26"}, CliRun{{}, false, 30000})};
       }},
      {"SAT.ini a folder",
       false,
       {},
       [&] {
         unlink(path("SAT.ini").c_str());
         EXPECT_EQ(mkdir(path("SAT.ini").c_str(), 0777), 0);
         return std::vector<RunResult>{cli({"ConsultarSAT", "27"})};
       }},
      {"SAT.ini deleted between calls",
       false,
       {},
       [&] {
         Process p = start_cli({"ConsultarSAT", "28", "--", "pause", "--", "ConsultarSAT", "29"});
         EXPECT_TRUE(p.wait_for_line("paused", 30000)) << p.out();
         unlink(path("SAT.ini").c_str());
         p.send("\n");
         return std::vector<RunResult>{p.finish(60000)};
       }},
      {"read-only folder",
       false,
       {},
       [&] {
         if (!mount_tmpfs("ro", 256)) return std::vector<RunResult>{};
         write("ro/SAT.ini", result_ini({"LogFilePath=Log"}));
         mount(nullptr, path("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
         std::vector<std::string> argv = {"sh", "-c", "cd ro && exec \"$@\"", "sh"};
         for (const std::string& a : cli_argv({"ConsultarSAT", "30", "--", "EnviarDadosVenda", "31", "1", "<a/>"}))
           argv.push_back(a);
         return std::vector<RunResult>{run(argv)};
       }},
      {"full log folder",
       false,
       {},
       [&] {
         if (!mount_tmpfs("Log", 64)) return std::vector<RunResult>{};
         write("Log/filler", std::string(64 * 1024, 'f'));
         return std::vector<RunResult>{cli({"EnviarDadosVenda", "32", "12345678", "<CFe/>"})};
       }},
      {"unwritable log folder",
       false,
       {},
       [&] {
         if (!mount_tmpfs("Log", 64, true)) return std::vector<RunResult>{};
         return std::vector<RunResult>{cli({"EnviarDadosVenda", "33", "12345678", "<CFe/>"})};
       }},
  };

  int next = 100;
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.native_only && is_wine()) {
      std::printf("[ row      ] %s: native only\n", row.name);
      std::fflush(stdout);
      continue;
    }
    const bool emulated = row.emulator.empty() || row.emulator[0] != "-";
    // A Windows command line holds 32767 characters: the longest stray texts go to the native
    // emulator only.
    if (windows_emulator() &&
        std::any_of(row.emulator.begin(), row.emulator.end(), [](const std::string& a) { return a.size() > 30000; })) {
      std::printf("[ row      ] %s: beyond a Windows command line\n", row.name);
      std::fflush(stdout);
      continue;
    }
    write("emu.rec", "");
    if (emulated) start_emulator(row.emulator);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<RunResult> results = row.act();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    for (const RunResult& r : results) {
      EXPECT_EQ(r.exit_code, 0) << r.err;  // neither a crash nor a hang (a stopped run is -1)
      EXPECT_FALSE(answers(r.out).empty() || answers(r.out)[0].empty()) << r.out;
    }
    stop_emulator();
    unmount_all();
    // Intact: the earlier result file and log lines; free: the lock and the port.
    run({"rm", "-rf", path("SAT.ini")});  // a FIFO or a folder of the row
    write("SAT.ini", result_ini());
    EXPECT_EQ(read("out/" + earlier_results[0]), earlier_result);
    EXPECT_NE(all_logs().find(earlier_logs.substr(0, earlier_logs.find('\n'))), std::string::npos);
    EXPECT_NE(all_logs().find("EnviarDadosVenda|004242"), std::string::npos);
    RunResult lock = cli({"hold-lock", "0"});
    EXPECT_EQ(lock.exit_code, 0) << lock.out << lock.err;
    write("emu.rec", "");
    start_emulator({});
    expect_own_answer(next++, "the next call");
    stop_emulator();
    std::printf("[ row      ] %s: %s, %lld ms\n", row.name,
                results.empty()                       ? "own answer at once"
                : answers(results.back().out).empty() ? "(no text)"
                                                      : answers(results.back().out)[0].substr(0, 60).c_str(),
                static_cast<long long>(ms));
    std::fflush(stdout);
  }
}

// Bytes left in the port's input queue by an earlier holder (an ACK it never read, an answer
// meant for it) are discarded when the port is opened: the next command takes its own ACK and
// its own answer.
TEST_F(Faults, StaleBytesInThePortAreNeverTakenForTheAnswer) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  link_com(7, name);
  const std::string stale = "\x06" + sat_frame("000099|08000|resposta de outra sessao||");
  ASSERT_EQ(::write(master, stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));

  Process p = start_cli({"ConsultarSAT", "1"});
  // The device: takes the command, acknowledges it, answers, takes the answer's ACK.
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.find('\x03') == std::string::npos && std::chrono::steady_clock::now() < until) {
    struct pollfd pf = {master, POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(got.find("ConsultarSAT|000001"), std::string::npos) << got;
  const std::string reply = "\x06" + sat_frame("000001" + kQueryAnswer);
  ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  RunResult r = p.finish(30000);
  close(master);
  close(slave);
  EXPECT_EQ(answer(r), "000001" + kQueryAnswer);
}

}  // namespace
}  // namespace tolvex_it
