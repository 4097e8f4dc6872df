// SPDX-License-Identifier: MIT
// The one road to the device: calls from every client run one at a time on the device thread, in
// order of arrival. A call that does not get its turn within its wait limit is given up, without
// reaching the device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DeviceQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // A call as the status page shows it.
  struct Entry {
    std::string client, command;
    Clock::time_point since;  // arrival, or start once it runs
  };

  DeviceQueue();
  ~DeviceQueue();
  DeviceQueue(const DeviceQueue&) = delete;
  DeviceQueue& operator=(const DeviceQueue&) = delete;

  // Runs `work` on the device thread when its turn comes, and waits for it. False (busy) when the
  // turn did not come within `wait_ms`; `work` then never runs.
  bool run(const std::string& client, const std::string& command, int wait_ms, const std::function<void()>& work);

  // What runs now (empty command when nothing) and what waits, in order.
  void snapshot(Entry* running, std::vector<Entry>* waiting) const;

  // Lets the call that runs finish, gives up every waiting one, and ends the device thread.
  void stop();

 private:
  struct Job {
    std::string client, command;
    Clock::time_point arrival;
    std::function<void()> work;
    enum { Waiting, Running, Done } state = Waiting;
  };
  void serve();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::shared_ptr<Job> running_;
  Clock::time_point running_since_;
  bool stopping_ = false;
  std::thread thread_;
};
