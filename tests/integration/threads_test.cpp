// SPDX-License-Identifier: MIT
// Calls from several threads of one process: 8 threads of 50 ConsultarSAT each against the
// emulator, through tolvex-thread-host. Without any lock of the host's own every command reaches
// the wire whole and every exchange is one clean command-answer pair; with the host holding its
// own lock around each call and the copy of its answer, every thread reads its own answer.
#include <regex>
#include <set>

#include "serial_emulator.h"

namespace tolvex_it {
namespace {

constexpr int kThreads = 8;
constexpr int kCalls = 50;

class Threads : public SerialScenario {
 protected:
  RunResult host(const char* mode) const {
    std::vector<std::string> argv;
    if (is_wine()) {
      argv = {"wine", win32_bin() + "/tolvex-thread-host.exe"};
    } else {
      argv = {native_bin() + "/tolvex-thread-host"};
    }
    argv.insert(argv.end(), {library_arg(), std::to_string(kThreads), std::to_string(kCalls), mode});
    return run(argv, 300000);
  }

  // Walks the emulator's record in order: command frame in, ACK out, answer frame out, ACK in,
  // again and again. Returns the session numbers of the commands, or fails at the first byte out
  // of that order.
  std::vector<std::string> clean_exchanges() const {
    std::vector<std::pair<char, char>> wire;  // ('R' or 'T', byte) in recorded order
    std::istringstream in(read("emu.rec"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string t, tag, hex;
      ls >> t >> tag;
      if (tag != "RX" && tag != "TX") continue;
      while (ls >> hex) wire.emplace_back(tag[0], static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    std::vector<std::string> sessions;
    size_t at = 0;
    auto frame_from = [&](char dir, std::string* f) {
      f->clear();
      while (at < wire.size() && wire[at].first == dir) {
        *f += wire[at++].second;
        if (f->back() == '\x03') return true;
      }
      return false;
    };
    auto byte_from = [&](char dir, char b) { return at < wire.size() && wire[at] == std::make_pair(dir, b) && ++at; };
    const std::regex command(R"(\x02ConsultarSAT\|(\d{6})[\s\S]\x03)");
    while (at < wire.size()) {
      std::string cmd, ans;
      std::smatch m;
      const size_t start = at;
      if (!frame_from('R', &cmd) || !std::regex_match(cmd, m, command) ||
          cmd != sat_frame(cmd.substr(1, cmd.size() - 3))) {
        ADD_FAILURE() << "not a whole command at byte " << start << ": " << cmd;
        return sessions;
      }
      const std::string session = m[1];
      if (!byte_from('T', '\x06') || !frame_from('T', &ans) || ans.compare(0, 14, "\x02" + session + "|08000|") != 0 ||
          !byte_from('R', '\x06')) {
        ADD_FAILURE() << "exchange of session " << session << " not clean after byte " << start << ": " << ans;
        return sessions;
      }
      sessions.push_back(session);
    }
    return sessions;
  }
};

TEST_F(Threads, EveryCallOfEveryThreadIsWholeOnTheWire) {
  write("SAT.ini", serial_ini({"LogMode=1"}));
  for (const char* mode : {"free", "locked"}) {
    SCOPED_TRACE(mode);
    write("emu.rec", "");
    start_emulator({});
    RunResult r = host(mode);
    stop_emulator();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "calls 400");
    if (std::string(mode) == "locked") {
      EXPECT_EQ(out[1], "own 400 of 400");
    }

    const std::vector<std::string> sessions = clean_exchanges();
    EXPECT_EQ(sessions.size(), 400u);
    std::set<std::string> expected, seen(sessions.begin(), sessions.end());
    for (int t = 0; t < kThreads; ++t)
      for (int k = 1; k <= kCalls; ++k) expected.insert(std::to_string(1000000 + t * 1000 + k).substr(1));
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace tolvex_it
