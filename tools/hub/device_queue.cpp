// SPDX-License-Identifier: MIT
// The device queue: one thread owns the library (its buffer is one per process).
#include "device_queue.h"

#include <algorithm>

DeviceQueue::DeviceQueue() : thread_([this] { serve(); }) {}

DeviceQueue::~DeviceQueue() { stop(); }

void DeviceQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DeviceQueue::run(const std::string& client, const std::string& command, int wait_ms,
                      const std::function<void()>& work) {
  auto job = std::make_shared<Job>();
  job->client = client;
  job->command = command;
  job->arrival = Clock::now();
  job->work = work;
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) return false;
  waiting_.push_back(job);
  cv_.notify_all();
  const Clock::time_point turn_by = job->arrival + std::chrono::milliseconds(wait_ms);
  if (!cv_.wait_until(lock, turn_by, [&] { return job->state != Job::Waiting || stopping_; }) ||
      job->state == Job::Waiting) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), job), waiting_.end());
    return false;
  }
  // Its turn came: the command's own time-out, inside the library, bounds the rest.
  cv_.wait(lock, [&] { return job->state == Job::Done; });
  return true;
}

void DeviceQueue::snapshot(Entry* running, std::vector<Entry>* waiting) const {
  std::lock_guard<std::mutex> lock(mu_);
  *running = running_ ? Entry{running_->client, running_->command, running_since_} : Entry{};
  waiting->clear();
  for (const auto& j : waiting_) waiting->push_back(Entry{j->client, j->command, j->arrival});
}

void DeviceQueue::serve() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    running_ = waiting_.front();
    waiting_.pop_front();
    running_->state = Job::Running;
    running_since_ = Clock::now();
    cv_.notify_all();
    lock.unlock();
    running_->work();
    lock.lock();
    running_->state = Job::Done;
    running_.reset();
    cv_.notify_all();
  }
  // Calls still waiting are given up: their handlers answer busy.
  waiting_.clear();
  cv_.notify_all();
}
