// SPDX-License-Identifier: MIT
// One device of a hub with several: a worker process of its own (tolvex-hub --dispositivo PASTA)
// holds the library's process-wide state for that device alone, in its own working folder (its
// SAT.ini, made by the hub for the device's port, and its logs). The hub sends it one call at a
// time over a pipe and reads the answer back; a worker that dies is started again, and the call
// it was serving is reported as lost, never as answered.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "hub_config.h"

// What became of a call sent to a worker.
struct WorkerReply {
  // Lost: the worker ended after the call was sent (it may have run); NotSent: the worker could
  // not be reached, and the call never left the hub.
  enum Outcome { Answered, BadArguments, Lost, NotSent } outcome = Lost;
  std::string answer;  // the export's answer text, or what is wrong with the arguments
  std::string base64;  // the answer as Base64 (when the caller did not ask for the raw answer)
  long wait_ms = -1;   // how long the call waited for its turn in the queue (-1: it got none)
};

class DeviceWorker {
 public:
  // `folder` is the device's working folder; `hub_ini` the text its SAT.ini is made from.
  DeviceWorker(HubDevice device, std::string folder, std::string hub_ini);
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // Writes the device's SAT.ini and starts the process. Empty on success, else why (Portuguese).
  std::string start();

  // Sends one call and waits for its answer. Called from the device's queue thread only.
  WorkerReply call(const HubCommand& cmd, const std::vector<HubArg>& args, bool raw);

  const HubDevice& device() const { return device_; }
  const std::string& folder() const { return folder_; }
  long pid() const;
  int restarts() const;

  // Ends the process (its input closed, then SIGTERM if it lingers).
  void stop();

 private:
  bool spawn();
  void reap(bool lost);
  long release();  // closes the pipes and forgets the process; returns its id

  const HubDevice device_;
  const std::string folder_;
  const std::string hub_ini_;
  mutable std::mutex mu_;  // pid_ and restarts_ for the status page
  long pid_ = -1;
  int restarts_ = 0;
  int to_worker_ = -1, from_worker_ = -1;
};

// The SAT.ini of a device's worker: the hub's own, with the emulator port and FixarPorta set to
// the device's port.
std::string device_ini(const std::string& hub_ini, const std::string& port);

// One call served by the library of this process: the Base64 arguments decoded, the export
// called, its answer as Base64 unless `raw`.
WorkerReply device_serve_here(const HubCommand& cmd, std::vector<HubArg>* args, bool raw);

// The worker process's main loop: serves calls from standard input until it closes.
int device_worker_main(const std::string& folder);
