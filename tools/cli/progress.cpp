// SPDX-License-Identifier: MIT
// The progress line.
#include "progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "api/tool_interface.h"

int command_timeout_seconds(const std::string& command) {
  const int row = SAT_CmdIndexOf(command.c_str());
  const int fallback = row >= 0 ? tSatCmdDefaultTimeout[row] : 0;
  char value[64] = "";
  if (SAT_IniValue("SAT_TIMEOUT", command.c_str(), value) < 0) return fallback;
  const int v = std::atoi(value);
  return v > 0 ? v : fallback;
}

ProgressLine::ProgressLine(const std::string& command) : command_(command) {
  if (!isatty(fileno(stderr))) return;
  timeout_s_ = command_timeout_seconds(command);
  thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressLine::run() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(mutex_);
  // A quick answer shows no line at all.
  if (wake_.wait_for(hold, std::chrono::milliseconds(300), [this] { return done_; })) return;
  int shown = 0;
  while (!done_) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    const int tenths = static_cast<int>(s * 10);  // with a decimal comma, as Brazil writes it
    shown = std::snprintf(line, sizeof line, "\r%s: aguardando o SAT, %d,%d s de %d s", command_.c_str(), tenths / 10,
                          tenths % 10, timeout_s_);
    std::fputs(line, stderr);
    std::fflush(stderr);
    wake_.wait_for(hold, std::chrono::milliseconds(200), [this] { return done_; });
  }
  std::fprintf(stderr, "\r%*s\r", shown, "");
  std::fflush(stderr);
}
