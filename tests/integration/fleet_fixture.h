// SPDX-License-Identifier: MIT
// A hub with several devices: tolvex-emulator on COM7, COM8, ... of the hub's ports folder, each with
// a serial number of its own (90000000N) and its own byte record (emuN.rec), and a hub whose
// configuration names them as devices sat1, sat2, ... and its clients' devices.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "hub_fixture.h"

namespace tolvex_it {

class Fleet : public Hub {
 protected:
  struct FleetClient {
    std::string device;  // "" for none given (the first device)
    bool contingency = false;
    std::string commands = "\"*\"";
  };

  void SetUp() override {
    Hub::SetUp();
    // The devices' workers are the native hub's; the point-of-sale side is the remote mode the
    // hub scenarios run in every flavour.
    if (is_wine()) GTEST_SKIP() << "the hub's devices are the native hub's";
  }
  void TearDown() override {
    stop_hub();
    for (Process& e : emulators_) {
      if (e.pid() > 0) {
        ::kill(e.pid(), SIGTERM);
        e.finish(10000);
      }
    }
    Hub::TearDown();
  }

  static std::string serial_of(int n) { return "90000000" + std::to_string(n); }

  // Emulator n (1, 2, ...) on COM(6+n), serial 90000000n, recording into emun.rec.
  void start_device(int n, const std::vector<std::string>& args = {}) {
    mkdir(path("com").c_str(), 0777);
    std::vector<std::string> argv = {emulator_path(),
                                     "--link",
                                     path("com/com" + std::to_string(6 + n)),
                                     "--record",
                                     path("emu" + std::to_string(n) + ".rec"),
                                     "--serial",
                                     serial_of(n)};
    argv.insert(argv.end(), args.begin(), args.end());
    if (emulators_.size() < static_cast<size_t>(n)) emulators_.resize(static_cast<size_t>(n));
    emulators_[static_cast<size_t>(n - 1)] = spawn(argv, dir(), {});
    ASSERT_TRUE(emulators_[static_cast<size_t>(n - 1)].wait_for_line("ready", 10000));
  }
  // Device n is gone: its emulator killed and its port's link removed (the pseudo-terminal it led
  // to may soon be another program's).
  void kill_device(int n) {
    emulators_.at(static_cast<size_t>(n - 1)).kill_now();
    ::unlink(path("com/com" + std::to_string(6 + n)).c_str());
  }

  // The hub with `devices` devices sat1.. on COM7.. (activation code codes[n-1], else 12345678)
  // and client caixaK with kTokens[K-1] for each entry of `clients`; `ini` as serial_ini takes it
  // for the SAT.ini the devices' own are made from.
  void start_fleet(int devices, const std::vector<FleetClient>& clients, const std::string& extra = "",
                   const std::vector<std::string>& ini = {}, const std::vector<std::string>& codes = {},
                   const std::string& more_devices = "") {
    port_ = free_port();
    mkdir(path("hub").c_str(), 0777);
    write("hub/SAT.ini", serial_ini(ini));
    std::string list;
    for (size_t i = 0; i < clients.size(); ++i) {
      Process h = spawn({native_bin() + "/tolvex-hub", "--hash-token"}, dir(), {});
      h.send(std::string(kTokens[i]) + "\n");
      RunResult r = h.finish(10000);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const FleetClient& c = clients[i];
      list += std::string(i ? "," : "") + "{\"nome\":\"caixa" + std::to_string(i + 1) + "\",\"token_sha256\":\"" +
              r.out.substr(0, 64) + "\",\"comandos\":[" + c.commands + "]" +
              (c.device.empty() ? "" : ",\"dispositivo\":\"" + c.device + "\"") +
              (c.contingency ? ",\"contingencia\":true" : "") + "}";
    }
    std::string devs;
    for (int n = 1; n <= devices; ++n)
      devs += std::string(n > 1 ? "," : "") + "{\"nome\":\"sat" + std::to_string(n) + "\",\"porta\":\"COM" +
              std::to_string(6 + n) + "\",\"codigo_ativacao\":\"" +
              (static_cast<size_t>(n) <= codes.size() ? codes[static_cast<size_t>(n - 1)] : std::string("12345678")) +
              "\"}";
    // The health checks stay off unless a scenario asks for them: the others count each command.
    const std::string health =
        extra.find("saude_") == std::string::npos ? "\"saude_intervalo_ms\":0,\"saude_status_intervalo_ms\":0," : "";
    write("hub.json", "{\"escutar\":\"127.0.0.1\",\"porta\":" + std::to_string(port_) + ",\"pasta\":\"" + path("hub") +
                          "\",\"fila_limite_ms\":10000,\"log_chamadas\":\"" + path("calls.log") + "\"," + health +
                          extra + "\"dispositivos\":[" + devs + more_devices + "],\"clientes\":[" + list + "]}");
    hub_ = spawn({native_bin() + "/tolvex-hub", "--config", path("hub.json")}, dir(),
                 {{"TOLVEX_COM_DIR", path("com")}, {"TOLVEX_LOCK_DIR", lock_dir()}});
    ASSERT_TRUE(hub_.wait_for_line("tolvex-hub: pronto em http://127.0.0.1:" + std::to_string(port_) + " (pasta " +
                                       path("hub") + ", " + std::to_string(clients.size()) + " clientes)",
                                   30000))
        << hub_.out();
  }

  // The process id of device `name`'s current worker, from the hub's output.
  long worker_pid(const std::string& name) const {
    const std::regex re("tolvex-hub: dispositivo " + name + ": processo ([0-9]+) \\(pasta");
    long pid = -1;
    for (const std::string& l : lines(hub_.out())) {
      std::smatch m;
      if (std::regex_search(l, m, re)) pid = std::stol(m[1]);
    }
    return pid;
  }

  // The commands device n received.
  std::vector<std::string> seen_by(int n) const {
    std::vector<std::string> c;
    for (const WireFrame& f : wire_frames(read("emu" + std::to_string(n) + ".rec")))
      if (f.command) c.push_back(f.text);
    return c;
  }
  // Waits until device n's record holds `count` commands.
  bool wait_commands(int n, size_t count, int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (seen_by(n).size() >= count) return true;
      usleep(20000);
    }
    return false;
  }
  // Whether device n has sent an answer frame.
  bool answered(int n) const {
    for (const WireFrame& f : wire_frames(read("emu" + std::to_string(n) + ".rec")))
      if (!f.command) return true;
    return false;
  }

  // tolvex-cli in folder posN.
  RunResult pos_run(int n, const std::vector<std::string>& calls) { return pos("pos" + std::to_string(n), calls); }
  // The serial number in a sale answer's key (digits 23 to 31 of the 44 after "CFe").
  static std::string hub_key_serial_of(const std::string& answer) {
    const std::string key = field(answer, 8);
    return key.size() == 47 ? key.substr(3 + 22, 9) : std::string();
  }

  // A [SAT_TIMEOUT] line of serial_ini: `command`'s time-out in seconds.
  static std::string timeout_line(const std::string& command, int seconds) {
    char line[64];
    std::snprintf(line, sizeof line, "%-30s=%4d", command.c_str(), seconds);
    return line;
  }

  std::vector<Process> emulators_;
};

}  // namespace tolvex_it
