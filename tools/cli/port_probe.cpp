// SPDX-License-Identifier: MIT
// The test open of a port and the holder of a lock.
#include "port_probe.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "subcommands.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {
constexpr uint32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
}

PortProbe probe_port(const std::string& port) {
  PortProbe p;
  p.device = cli_port_device(port.c_str());
  const std::string path = "\\\\?\\" + port;
  PlatHandle h = plat_serial_open(path.c_str());
  if (plat_handle_valid(h)) {
    plat_serial_close(h);
    p.state = PortState::Opens;
    return p;
  }
  p.error = plat_last_error();
  if (p.error == PLAT_ERROR_ACCESS_DENIED || p.error == kSharingViolation) {
    p.state = PortState::Held;
#if !defined(_WIN32)
    char dev[4096];
    if (plat_com_device(port.c_str(), dev, sizeof dev)) p.holder = flock_holder(dev);
#endif
  } else if (p.device.find(" (ausente)") != std::string::npos ||
             p.device.find("(sem dispositivo)") != std::string::npos || p.error == PLAT_ERROR_FILE_NOT_FOUND ||
             p.error == PLAT_ERROR_PATH_NOT_FOUND) {
    p.state = PortState::Missing;
  }
  return p;
}

#if defined(_WIN32)
std::string flock_holder(const std::string&) { return ""; }
#else
std::string flock_holder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream ls(line);
    std::string id, kind, mode, access, pid, where;
    ls >> id >> kind;
    if (kind == "->") ls >> kind;  // a waiter
    ls >> mode >> access >> pid >> where;
    if (kind != "FLOCK") continue;
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::strtoull(where.c_str() + colon + 1, nullptr, 10) != static_cast<unsigned long long>(st.st_ino)) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return "processo " + pid + (name.empty() ? "" : " (" + name + ")");
  }
  return "";
}
#endif
