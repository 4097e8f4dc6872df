// SPDX-License-Identifier: MIT
// Integration scenarios, written once and run for both builds: the native tolvex-cli with
// libtolvex.so, and tolvex-cli.exe with TOLVEX.dll under Wine. The test program runs one flavour,
// chosen by TOLVEX_IT_FLAVOUR (native or wine); each scenario runs in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tolvex_it {

enum class Flavour { Native, Wine };

// The flavour of this run, and its name ("native", "wine").
Flavour flavour();
const char* flavour_name();
inline bool is_wine() { return flavour() == Flavour::Wine; }

// The outcome of one program run.
struct RunResult {
  int exit_code = -1;  // the exit status, 128 + signal when killed, -1 when it had to be stopped
  std::string out;     // standard output
  std::string err;     // standard error
};

// How tolvex-cli is run.
struct CliRun {
  std::vector<std::string> options;  // before LIBRARY, e.g. {"--address"}
  bool core = false;                 // LIBRARY "-": the core built into tolvex-cli
  int timeout_ms = 60000;            // the run is stopped (and fails) after this
};

// A program started in the background, with pipes to its standard input and output.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // kills the program when it still runs

  pid_t pid() const { return pid_; }
  // Reads standard output until it holds `times` lines equal to `line`; false on end or time-out.
  bool wait_for_line(const std::string& line, int timeout_ms = 60000, size_t times = 1);
  // Writes to the program's standard input.
  void send(const std::string& text);
  // Closes standard input, reads everything and waits for the end.
  RunResult finish(int timeout_ms = 60000);
  // Ends the program at once (SIGKILL) and reaps it.
  RunResult kill_now();
  // What standard output held so far.
  const std::string& out() const { return out_; }

 private:
  friend Process spawn(const std::vector<std::string>& argv, const std::string& dir,
                       const std::map<std::string, std::string>& env);
  bool pump(int timeout_ms);  // reads what arrives within timeout_ms; false at end of output
  RunResult reap(bool killed);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

// Starts `argv` in folder `dir` with the environment plus `env`.
Process spawn(const std::vector<std::string>& argv, const std::string& dir,
              const std::map<std::string, std::string>& env);

// The fixture of every scenario: a fresh empty folder, and tolvex-cli of the flavour.
class Scenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& data) const;  // binary, as given
  std::string read(const std::string& name) const;                     // binary; "" when missing
  bool exists(const std::string& name) const;
  // Files of a folder in the scenario folder, in name order.
  std::vector<std::string> list(const std::string& folder) const;
  // The text a file written in text mode holds for this flavour (CR LF under Wine).
  std::string text_mode(const std::string& lf_text) const;

  // Environment for every later run.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  // The named lock's folder of the scenario's runs (TOLVEX_LOCK_DIR).
  std::string lock_dir() const { return env_.at("TOLVEX_LOCK_DIR"); }
  // Makes COMn name `device`: a link comN in a ports folder named by TOLVEX_COM_DIR (native), or
  // $WINEPREFIX/dosdevices/comN (wine). Removed when the scenario ends.
  void link_com(int n, const std::string& device);

  // The library and tolvex-cli of the flavour, as the command line gives them.
  std::string library_arg() const;
  std::vector<std::string> cli_argv(const std::vector<std::string>& calls, const CliRun& how = {}) const;
  // Runs tolvex-cli LIBRARY with `calls` ("ConsultarSAT", "1", "--", ...) in the folder.
  RunResult cli(const std::vector<std::string>& calls, const CliRun& how = {}) const;
  Process start_cli(const std::vector<std::string>& calls, const CliRun& how = {}) const;
  // Runs any program in the folder with the scenario's environment.
  RunResult run(const std::vector<std::string>& argv, int timeout_ms = 60000) const;
  Process start(const std::vector<std::string>& argv) const;
  // A file of the source tree, e.g. "docs/respostas-exemplo.txt"; "" when missing.
  static std::string read_source(const std::string& relative);

  // Paths of the built programs (native build folder) and the library of the flavour.
  static std::string native_bin();
  static std::string win32_bin();
  static std::string library_path();   // libtolvex.so or TOLVEX.dll, as a host path
  static std::string emulator_path();  // tolvex-emulator (a native program in both flavours)

 private:
  std::string dir_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> links_;
};

// Splits a text into lines (without their line ends).
std::vector<std::string> lines(const std::string& text);
// The lines of tolvex-cli's output without the library's own console lines (the protocol log
// prints "[0065] [src/...] [...]..." records on standard output).
std::vector<std::string> answers(const std::string& out);

}  // namespace tolvex_it
