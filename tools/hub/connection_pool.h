// SPDX-License-Identifier: MIT
// The HTTP server's workers, with room for a bounded number of accepted connections that wait for
// one. When that room is full the accept loop itself waits, and further connections stay in the
// kernel's listen backlog: slow clients cannot make the hub hold connections without bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

class ConnectionPool : public httplib::TaskQueue {
 public:
  ConnectionPool(size_t threads, size_t waiting);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Called by the accept loop: blocks while `waiting` connections already wait for a worker.
  void enqueue(std::function<void()> fn) override;
  // Serves what is queued, then ends the workers.
  void shutdown() override;

 private:
  void work();

  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  const size_t waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
