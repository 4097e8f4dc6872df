// SPDX-License-Identifier: MIT
// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe: commands on its file
// descriptor 3, answers and events on 4, each message a JSON text ended by a NUL byte). A test
// opens a page, runs script in it as a person's clicks would, and reads the page back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvex_it {

class DevToolsBrowser {
 public:
  using json = nlohmann::json;

  DevToolsBrowser() = default;
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;
  ~DevToolsBrowser() {
    if (pid_ <= 0) return;
    call("Browser.close", json::object());
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(50000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(to_);
    close(from_);
  }

  // Starts the browser with its own profile folder; false when it cannot be started.
  bool start(const std::string& profile) {
    int cmd[2], ev[2];
    if (pipe(cmd) != 0 || pipe(ev) != 0) return false;
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-sync",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile,
                                     "about:blank"};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    pid_ = fork();
    if (pid_ == 0) {
      // Out of the way of 3 and 4 first, then into place.
      const int in = fcntl(cmd[0], F_DUPFD, 10), out = fcntl(ev[1], F_DUPFD, 10);
      dup2(in, 3);
      dup2(out, 4);
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      for (int fd = 5; fd < 1024; ++fd) close(fd);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(cmd[0]);
    close(ev[1]);
    to_ = cmd[1];
    from_ = ev[0];
    return pid_ > 0 && !call("Browser.getVersion", json::object()).is_null();
  }

  // The result of a command, or null when it failed or no answer came within 30 s.
  json call(const std::string& method, const json& params, const std::string& session = "") {
    json msg = {{"id", ++last_id_}, {"method", method}, {"params", params}};
    if (!session.empty()) msg["sessionId"] = session;
    const std::string text = msg.dump() + '\0';
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t end;
      while ((end = pending_.find('\0')) != std::string::npos) {
        const json m = json::parse(pending_.substr(0, end), nullptr, false);
        pending_.erase(0, end + 1);
        if (m.is_object() && m.value("id", -1) == last_id_) return m.contains("result") ? m["result"] : json();
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      pollfd p = {from_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return nullptr;
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return nullptr;
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // Opens `url` in a new page of width x height; the page's session, or "".
  std::string open(const std::string& url, int width, int height) {
    const json target = call("Target.createTarget", {{"url", "about:blank"}});
    if (target.is_null()) return std::string();
    const json attached =
        call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}});
    const std::string session = attached.is_null() ? std::string() : attached.value("sessionId", "");
    if (session.empty()) return session;
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    call("Page.navigate", {{"url", url}}, session);
    return session;
  }

  // The value of a script expression in the page, null when it threw (or the page was changing).
  json eval(const std::string& session, const std::string& expression) {
    const json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    if (r.is_null() || r.contains("exceptionDetails") || !r.contains("result")) return nullptr;
    return r["result"].value("value", json());
  }

  // Waits until the expression is true in the page (at most 30 s).
  bool wait_for(const std::string& session, const std::string& expression) {
    for (int i = 0; i < 300; ++i) {
      if (eval(session, expression) == json(true)) return true;
      usleep(100000);
    }
    return false;
  }

  // A PNG of the page, its Base64 text as the browser gives it.
  std::string screenshot_base64(const std::string& session) {
    const json r = call("Page.captureScreenshot", {{"format", "png"}}, session);
    return r.is_null() ? std::string() : r.value("data", "");
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int last_id_ = 0;
  std::string pending_;
};

}  // namespace tolvex_it
