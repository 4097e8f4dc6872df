// SPDX-License-Identifier: MIT
// A one-line progress on standard error while a call waits for the SAT, when standard error is a
// terminal: the time elapsed against the command's time-out from SAT.ini.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ProgressLine {
 public:
  // Starts showing the line for `command` (an export), when standard error is a terminal.
  explicit ProgressLine(const std::string& command);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void run();

  std::string command_;
  int timeout_s_ = 0;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

// The command's answer time-out in seconds: [SAT_TIMEOUT] of SAT.ini in the current folder, else
// the library's default.
int command_timeout_seconds(const std::string& command);
