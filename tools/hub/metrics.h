// SPDX-License-Identifier: MIT
// The hub's metrics for a monitoring system, in the Prometheus text exposition format (GET
// /metrics): calls by device, command and outcome, their durations and queue waits as histograms,
// refused calls by reason. The gauges of each device (queue, up, blocked, last sale, worker
// restarts) are read when the page is made.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "activity.h"

// A device's gauges at the moment of a scrape.
struct DeviceGauges {
  std::string name;
  size_t queue = 0;  // running and waiting calls
  bool up = true, blocked = false;
  long long last_sale_unix = 0;
  int restarts = 0;
};

class HubMetrics {
 public:
  // Counts one call as the call log notes it: `device` is "" when it reached none, `wait_ms` its
  // wait for its turn (negative when it got none).
  void record(const CallRecord& rec, const std::string& device, long wait_ms);

  // The page, with the devices' gauges.
  std::string text(const std::vector<DeviceGauges>& devices) const;

 private:
  struct Histogram {
    std::vector<unsigned long long> buckets;  // cumulative counts are made when the page is
    unsigned long long count = 0;
    double sum = 0;
  };
  static void observe(Histogram* h, double seconds);

  mutable std::mutex mu_;
  std::map<std::tuple<std::string, std::string, std::string>, unsigned long long> calls_;  // device, command, outcome
  std::map<std::pair<std::string, std::string>, Histogram> durations_;                     // device, command
  std::map<std::string, Histogram> waits_;                                                 // device
  std::map<std::string, unsigned long long> refused_;                                      // reason
};

// The reason label of a refused call's outcome ("token recusado" gives "token"), "" when the call
// was not refused.
std::string hub_refusal_reason(const std::string& outcome);
