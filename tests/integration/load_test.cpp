// SPDX-License-Identifier: MIT
// Several processes calling at once against one device: one exchange at a time on the wire, every
// answer the one of its own command, every sale's result file whole, and the protocol logs within
// their size control's bounds at every LogMode. TOLVEX_LOAD_CALLS sets the calls per process
// (20 by default; scripts/reliability.sh --long runs 100).
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

constexpr int kProcesses = 8;

int calls_per_process() { return count_setting("TOLVEX_LOAD_CALLS", 20); }

class Load : public SerialScenario {
 protected:
  // The EV lines of the emulator's record, in order.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const std::string& l : lines(read("emu.rec"))) {
      const size_t at = l.find(" EV ");
      if (at != std::string::npos) out.push_back(l.substr(at + 4));
    }
    return out;
  }
};

TEST_F(Load, EightProcessesOneExchangeAtATime) {
  if (long_scenarios_off()) GTEST_SKIP() << "TOLVEX_IT_RELIABILITY=0";
  const int calls = calls_per_process();
  ASSERT_EQ(run({"mkdir", "-p", "out"}).exit_code, 0);
  // Large enough protocol logs that none is rotated: every exchange's lines stay countable.
  write("SAT.ini", result_ini({"LogFileMaxSize=100000000"}));
  write("venda.xml", std::string(100 * 1024, 'v'));
  start_emulator({});

  // Process p, call i: session p * 1000 + i; every third call a sale of about 100 KB.
  std::vector<Process> procs;
  const auto t0 = std::chrono::steady_clock::now();
  for (int p = 1; p <= kProcesses; ++p) {
    std::vector<std::string> argv;
    for (int i = 0; i < calls; ++i) {
      if (i) argv.push_back("--");
      const std::string s = std::to_string(p * 1000 + i);
      if (i % 3 == 0) {
        for (const char* a : {"EnviarDadosVenda", s.c_str(), "12345678", "@file:venda.xml"}) argv.push_back(a);
      } else {
        for (const char* a : {"ConsultarSAT", s.c_str()}) argv.push_back(a);
      }
    }
    procs.push_back(start_cli(argv));
  }
  int sales = 0, answered = 0;
  for (int p = 1; p <= kProcesses; ++p) {
    RunResult r = procs[p - 1].finish(600000);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> got = answers(r.out);
    ASSERT_EQ(got.size(), static_cast<size_t>(calls)) << r.out.substr(0, 2000);
    for (int i = 0; i < calls; ++i) {
      const int session = p * 1000 + i;
      const std::string want = session_text(session) + (i % 3 == 0 ? "|060" : "|08000|");  // a sale: 06xxx
      EXPECT_EQ(got[i].compare(0, want.size(), want), 0) << "session " << session << ": " << got[i].substr(0, 120);
      ++answered;
      if (i % 3 != 0) continue;
      ++sales;
      // Its result file, holding exactly the text the caller got.
      std::string found;
      const std::string suffix = "-" + std::to_string(session) + "-1.sat";
      for (const std::string& n : list("out"))
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) found = n;
      ASSERT_FALSE(found.empty()) << "no result file of session " << session;
      EXPECT_EQ(read("out/" + found), got[i]) << found;
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  stop_emulator();

  // The wire: each command taken is answered before the next command begins.
  int commands = 0;
  bool open_exchange = false;
  for (const std::string& e : events()) {
    if (e.rfind("command ", 0) == 0) {
      EXPECT_FALSE(open_exchange) << "a command while another was being answered: " << e;
      open_exchange = true;
      ++commands;
    } else if (e == "answer taken" || e == "answer given up") {
      EXPECT_EQ(e, "answer taken");
      open_exchange = false;
    }
  }
  EXPECT_EQ(commands, kProcesses * calls);
  // Every exchange's two lines are in the protocol logs.
  size_t frames = 0;
  for (const std::string& n : list("Log"))
    if (n.find("_SAT_ProtocolLog.txt") != std::string::npos)
      for (const std::string& l : lines(read("Log/" + n))) frames += l.find("]OK:") != std::string::npos;
  EXPECT_EQ(frames, static_cast<size_t>(2 * kProcesses * calls));
  std::printf(
      "[ load     ] %d processes x %d calls (%d sales): %d answers, %d commands on the wire, %zu protocol "
      "lines, %lld ms\n",
      kProcesses, calls, sales, answered, commands, frames, static_cast<long long>(ms));
}

// With small logs and several processes writing, every protocol log (today's and each backup)
// stays within three times LogFileMaxSize plus what the processes still holding it open write
// before their next call, at every LogMode that writes one; and the sweep never takes the live
// one, so the latest exchanges are always in it.
TEST_F(Load, ProtocolLogStaysWithinItsBoundsAtEveryLogMode) {
  if (long_scenarios_off()) GTEST_SKIP() << "TOLVEX_IT_RELIABILITY=0";
  constexpr int kMax = 2000, kWriters = 4, kCalls = 12;
  constexpr size_t kExchangeLines = 2 * 80;
  for (char mode = '1'; mode <= '5'; ++mode) {
    SCOPED_TRACE(std::string("LogMode=") + mode);
    run({"rm", "-rf", path("Log")});
    write("SAT.ini", serial_ini({"LogFileMaxSize=" + std::to_string(kMax), std::string("LogMode=3|LogMode=") + mode}));
    write("emu.rec", "");
    start_emulator({});
    std::vector<Process> procs;
    for (int p = 1; p <= kWriters; ++p) {
      std::vector<std::string> argv;
      for (int i = 0; i < kCalls; ++i) {
        if (i) argv.push_back("--");
        argv.push_back("ConsultarSAT");
        argv.push_back(std::to_string(p * 100 + i));
      }
      procs.push_back(start_cli(argv));
    }
    for (Process& p : procs) EXPECT_EQ(p.finish(300000).exit_code, 0);
    stop_emulator();
    size_t files = 0;
    std::string all;
    for (const std::string& n : list("Log")) {
      if (n.find("_SAT_ProtocolLog.txt") == std::string::npos) continue;
      ++files;
      const std::string text = read("Log/" + n);
      EXPECT_LE(text.size(), 3u * kMax + kWriters * kExchangeLines) << n;
      all += text;
    }
    for (int p = 1; p <= kWriters; ++p)
      EXPECT_NE(all.find("ConsultarSAT|" + session_text(p * 100 + kCalls - 1)), std::string::npos) << p;
    EXPECT_GE(files, 2u);  // rotated at least once
  }
}

}  // namespace
}  // namespace tolvex_it
