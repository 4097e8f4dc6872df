// SPDX-License-Identifier: MIT
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tolvex_it {

namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string wine_prefix() {
  const char* p = std::getenv("WINEPREFIX");
  return (p && *p) ? p : TOLVEX_IT_WINEPREFIX;
}

// Creates the Wine prefix on first use (the first start of Wine in a new prefix takes a while).
void ensure_wine_prefix() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string prefix = wine_prefix();
  struct stat st;
  if (stat((prefix + "/system.reg").c_str(), &st) == 0) return;
  std::string cmd = "mkdir -p '" + prefix + "' && WINEPREFIX='" + prefix +
                    "' WINEDEBUG=-all wineboot -i >/dev/null 2>&1; WINEPREFIX='" + prefix + "' wineserver -w";
  (void)std::system(cmd.c_str());
}

bool file_present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path) {
  std::string cmd = "rm -rf '" + path + "'";
  (void)std::system(cmd.c_str());
}

}  // namespace

Flavour flavour() {
  const char* f = std::getenv("TOLVEX_IT_FLAVOUR");
  return (f && std::strcmp(f, "wine") == 0) ? Flavour::Wine : Flavour::Native;
}

const char* flavour_name() { return is_wine() ? "wine" : "native"; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> answers(const std::string& out) {
  std::vector<std::string> kept;
  for (const std::string& l : lines(out)) {
    const bool console = l.size() > 8 && l[0] == '[' && l[5] == ']' && l[6] == ' ' && l[7] == '[' &&
                         std::all_of(l.begin() + 1, l.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
    if (!console) kept.push_back(l);
  }
  return kept;
}

// ------------------------------------------------------------------------------------------------
// Process

Process::Process(Process&& o) noexcept { *this = std::move(o); }

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    std::swap(pid_, o.pid_);
    std::swap(in_, o.in_);
    std::swap(out_fd_, o.out_fd_);
    std::swap(err_fd_, o.err_fd_);
    std::swap(out_, o.out_);
    std::swap(err_, o.err_);
  }
  return *this;
}

Process::~Process() {
  if (pid_ > 0) kill_now();
}

Process spawn(const std::vector<std::string>& argv, const std::string& dir,
              const std::map<std::string, std::string>& env) {
  Process p;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return p;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return p;
  }
  signal(SIGPIPE, SIG_IGN);
  p.pid_ = pid;
  p.in_ = in[1];
  p.out_fd_ = out[0];
  p.err_fd_ = err[0];
  return p;
}

bool Process::pump(int timeout_ms) {
  struct pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  if (poll(fds, n, timeout_ms) <= 0) return true;
  for (int k = 0; k < n; ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[65536];
    ssize_t got = read(fds[k].fd, buf, sizeof buf);
    bool is_out = fds[k].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds[k].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

bool Process::wait_for_line(const std::string& line, int timeout_ms, size_t times) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto ls = lines(out_);
    if (static_cast<size_t>(std::count(ls.begin(), ls.end(), line)) >= times) return true;
    if (out_fd_ < 0 || ms_left(deadline) == 0) return false;
    pump(std::min(ms_left(deadline), 100));
  }
}

void Process::send(const std::string& text) {
  if (in_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

RunResult Process::reap(bool killed) {
  RunResult r;
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status))
      r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      r.exit_code = 128 + WTERMSIG(status);
  }
  if (killed && r.exit_code != 128 + SIGKILL) r.exit_code = -1;
  pid_ = -1;
  // Drain what is already there; a helper process (the Wine server) may keep the pipes open.
  while ((out_fd_ >= 0 || err_fd_ >= 0)) {
    size_t before = out_.size() + err_.size();
    if (!pump(20) || out_.size() + err_.size() == before) break;
  }
  for (int* fd : {&in_, &out_fd_, &err_fd_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  r.out = out_;
  r.err = err_;
  return r;
}

RunResult Process::finish(int timeout_ms) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t w = waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      pid_ = -1;  // reaped here: reap() only drains the pipes
      RunResult r = reap(false);
      if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
      else if (WIFSIGNALED(status))
        r.exit_code = 128 + WTERMSIG(status);
      return r;
    }
    if (ms_left(deadline) == 0) {
      ADD_FAILURE() << "program did not end within " << timeout_ms << " ms; output so far:\n" << out_;
      kill(pid_, SIGKILL);
      RunResult r = reap(true);
      r.exit_code = -1;
      return r;
    }
    if (!pump(std::min(ms_left(deadline), 50))) usleep(10000);
  }
}

RunResult Process::kill_now() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  return reap(false);
}

// ------------------------------------------------------------------------------------------------
// Scenario

std::string Scenario::native_bin() { return TOLVEX_IT_NATIVE_BIN; }
std::string Scenario::win32_bin() {
  const char* dir = std::getenv("TOLVEX_IT_WIN32_BIN");  // another Windows build (the cdecl one)
  return (dir && *dir) ? dir : TOLVEX_IT_WIN32_BIN;
}
std::string Scenario::emulator_path() { return native_bin() + "/tolvex-emulator"; }
std::string Scenario::library_path() {
  return is_wine() ? win32_bin() + "/TOLVEX.dll" : native_bin() + "/libtolvex.so";
}

void Scenario::SetUp() {
  if (is_wine()) {
    if (!file_present(win32_bin() + "/tolvex-cli.exe") || !file_present(win32_bin() + "/TOLVEX.dll"))
      GTEST_SKIP() << "the Windows build is not there (" << win32_bin() << "): build the win32 preset first";
    ensure_wine_prefix();
    env_["WINEPREFIX"] = wine_prefix();
    env_["WINEDEBUG"] = "-all";
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == ' ') c = '_';
  // The run's own name (TOLVEX_IT_RUN, else the flavour's): runs of one build that ctest starts
  // side by side keep apart their scenario folders and their named locks.
  const char* run_env = std::getenv("TOLVEX_IT_RUN");
  const std::string run = (run_env && *run_env) ? run_env : flavour_name();
  dir_ = std::string(TOLVEX_IT_WORK) + "/" + run + "/" + name;
  remove_tree(dir_);
  // The named lock's folder of this test run: other programs and other test runs on the machine
  // never meet this run's lock (a scenario that needs the default place clears the setting).
  const std::string lock_dir = std::string(TOLVEX_IT_WORK) + "/lock-" + run;
  std::string cmd = "mkdir -p '" + dir_ + "/com' '" + lock_dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // An empty ports folder of the scenario's own: no port of the host leaks in.
  env_["TOLVEX_COM_DIR"] = dir_ + "/com";
  env_["TOLVEX_LOCK_DIR"] = lock_dir;
}

void Scenario::TearDown() {
  for (const std::string& link : links_) unlink(link.c_str());
  links_.clear();
}

void Scenario::write(const std::string& name, const std::string& data) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << data;
}

std::string Scenario::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Scenario::exists(const std::string& name) const { return file_present(path(name)); }

std::vector<std::string> Scenario::list(const std::string& folder) const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path(folder).c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Scenario::text_mode(const std::string& lf_text) const {
  if (!is_wine()) return lf_text;
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void Scenario::link_com(int n, const std::string& device) {
  std::string link =
      is_wine() ? wine_prefix() + "/dosdevices/com" + std::to_string(n) : dir_ + "/com/com" + std::to_string(n);
  unlink(link.c_str());
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0) << link << ": " << std::strerror(errno);
  links_.push_back(link);
}

std::string Scenario::library_arg() const {
  if (!is_wine()) return library_path();
  std::string p = "Z:" + library_path();
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

std::vector<std::string> Scenario::cli_argv(const std::vector<std::string>& calls, const CliRun& how) const {
  std::vector<std::string> argv;
  if (is_wine()) {
    argv.push_back("wine");
    argv.push_back(win32_bin() + "/tolvex-cli.exe");
  } else {
    argv.push_back(native_bin() + "/tolvex-cli");
  }
  argv.insert(argv.end(), how.options.begin(), how.options.end());
  argv.push_back(how.core ? "-" : library_arg());
  argv.insert(argv.end(), calls.begin(), calls.end());
  return argv;
}

RunResult Scenario::cli(const std::vector<std::string>& calls, const CliRun& how) const {
  return spawn(cli_argv(calls, how), dir_, env_).finish(how.timeout_ms);
}

Process Scenario::start_cli(const std::vector<std::string>& calls, const CliRun& how) const {
  return spawn(cli_argv(calls, how), dir_, env_);
}

RunResult Scenario::run(const std::vector<std::string>& argv, int timeout_ms) const {
  return spawn(argv, dir_, env_).finish(timeout_ms);
}

Process Scenario::start(const std::vector<std::string>& argv) const { return spawn(argv, dir_, env_); }

std::string Scenario::read_source(const std::string& relative) {
  std::ifstream in(std::string(TOLVEX_IT_SOURCE) + "/" + relative, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tolvex_it
