// SPDX-License-Identifier: MIT
// A few hundred calls in one process under Valgrind: successes, sales, time-outs, no device and a
// faulty device, with no memory error, no leak, and the same count of open descriptors after each
// phase. Runs the release build (TOLVEX_IT_RELEASE_BIN; the sanitizers of the debug build and
// Valgrind exclude each other); TOLVEX_LEAK_CALLS sets the calls of each busy phase (80).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

int calls_per_phase() { return count_setting("TOLVEX_LEAK_CALLS", 80); }

// The open descriptors of a process, each with what it names.
std::string open_descriptors(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return "?";
  std::vector<std::string> all;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[512] = {};
    ssize_t k = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    all.push_back(std::string(e->d_name) + "->" + (k > 0 ? target : "?"));
  }
  closedir(d);
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string& a : all) out += a + "\n";
  return out;
}

using Leaks = SerialScenario;

TEST_F(Leaks, FewHundredCallsInOneProcessUnderValgrind) {
  const char* bin = std::getenv("TOLVEX_IT_RELEASE_BIN");
  if (is_wine() || !bin || !*bin) GTEST_SKIP() << "runs with TOLVEX_IT_RELEASE_BIN (ctest's integration.valgrind)";
  if (access((std::string(bin) + "/tolvex-cli").c_str(), X_OK) != 0 || access("/usr/bin/valgrind", X_OK) != 0)
    GTEST_SKIP() << "needs the release build in " << bin << " and valgrind";
  const int n = calls_per_phase();
  write("SAT.ini", serial_ini({"ConsultarSAT                  =  1"}));
  ASSERT_EQ(run({"mkdir", "-p", "out"}).exit_code, 0);

  // The phases, each ended by a pause in which the device changes.
  const std::vector<std::string> phase_names = {"successes", "no device", "time-outs", "faulty device", "successes"};
  const std::vector<int> phase_calls = {n, n / 2, 3, n, n};
  std::vector<std::string> argv = {"/usr/bin/valgrind",
                                   "--quiet",
                                   "--leak-check=full",
                                   "--show-leak-kinds=definite,indirect,possible",
                                   "--errors-for-leak-kinds=definite,indirect,possible",
                                   "--error-exitcode=99",
                                   std::string(bin) + "/tolvex-cli",
                                   std::string(bin) + "/libtolvex.so"};
  int session = 1, total = 0;
  for (size_t p = 0; p < phase_calls.size(); ++p) {
    for (int i = 0; i < phase_calls[p]; ++i, ++session, ++total) {
      const std::string s = std::to_string(session);
      if (i % 4 == 3)
        for (const char* a : {"EnviarDadosVenda", s.c_str(), "12345678", "<CFe>venda</CFe>", "--"}) argv.push_back(a);
      else
        for (const char* a : {"ConsultarSAT", s.c_str(), "--"}) argv.push_back(a);
    }
    argv.push_back("pause");
    if (p + 1 < phase_calls.size()) argv.push_back("--");
  }

  start_emulator({});
  Process cli_run = spawn(argv, dir(), {{"TOLVEX_COM_DIR", path("com")}, {"TOLVEX_LOCK_DIR", lock_dir()}});
  std::vector<std::string> fds;
  const std::vector<std::vector<std::string>> next_device = {
      {"-"}, {"--no-answer"}, {"--bad-checksum", "1", "--stray-before-stx", "xy"}, {}};
  for (size_t p = 0; p < phase_calls.size(); ++p) {
    ASSERT_TRUE(cli_run.wait_for_line("paused", 600000, p + 1)) << phase_names[p] << "\n"
                                                                << cli_run.out().substr(0, 2000);
    fds.push_back(open_descriptors(cli_run.pid()));
    stop_emulator();
    if (p < next_device.size() && (next_device[p].empty() || next_device[p][0] != "-")) start_emulator(next_device[p]);
    if (p < next_device.size() && !next_device[p].empty() && next_device[p][0] == "-") unlink(com_link().c_str());
    cli_run.send("\n");
  }
  RunResult r = cli_run.finish(120000);
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 4000);  // 99: Valgrind found an error or a leak
  // Valgrind's only words: its notes on the port's exclusive-use ioctls, which it does not model.
  std::string findings;
  for (const std::string& l : lines(r.err))
    if (l.rfind("==", 0) == 0 && l.find("unhandled ioctl") == std::string::npos &&
        l.find("could cause spurious value errors") == std::string::npos &&
        l.find("README_MISSING_SYSCALL_OR_IOCTL") == std::string::npos)
      findings += l + "\n";
  EXPECT_EQ(findings, "");
  const std::vector<std::string> got = answers(r.out);
  size_t texts = 0;
  for (const std::string& l : got) texts += l != "paused" && !l.empty();
  EXPECT_EQ(texts, static_cast<size_t>(total));
  for (size_t i = 1; i < fds.size(); ++i) EXPECT_EQ(fds[i], fds[0]) << "after " << phase_names[i];
  std::printf("[ valgrind ] %d calls in one process: exit %d, descriptors after each phase:", total, r.exit_code);
  for (const std::string& f : fds) std::printf(" %zu", static_cast<size_t>(std::count(f.begin(), f.end(), '\n')));
  std::printf("\n");
}

}  // namespace
}  // namespace tolvex_it
