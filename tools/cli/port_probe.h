// SPDX-License-Identifier: MIT
// A test open of a serial port, as the library opens it, and who holds it when it is taken.
#pragma once

#include <cstdint>
#include <string>

enum class PortState { Opens, Held, Missing, Fails };

struct PortProbe {
  PortState state = PortState::Fails;
  uint32_t error = 0;  // the system's error code when it does not open
  std::string device;  // what the name opens ("" on Windows), see cli_port_device
  std::string holder;  // "processo N (name)" when another process holds it and the platform says who
};

// Opens and closes the port `port` ("COM7").
PortProbe probe_port(const std::string& port);

// The process that holds a flock on `path` (a port's device or the named lock's file), from
// /proc/locks: "processo N (name)", or "" when none is known (always "" on Windows).
std::string flock_holder(const std::string& path);
