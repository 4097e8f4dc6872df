// SPDX-License-Identifier: MIT
// The server's workers and their bounded waiting room.
#include "connection_pool.h"

ConnectionPool::ConnectionPool(size_t threads, size_t waiting) : waiting_(waiting ? waiting : 1) {
  for (size_t i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { work(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mu_);
  room_.wait(lock, [&] { return jobs_.size() < waiting_ || stopping_; });
  // Also once stopping: the job owns its socket, and the workers drain the queue before ending.
  jobs_.push_back(std::move(fn));
  ready_.notify_one();
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  room_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void ConnectionPool::work() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left
      fn = std::move(jobs_.front());
      jobs_.pop_front();
      room_.notify_one();
    }
    fn();
  }
}
