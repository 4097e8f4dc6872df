// The exports the hub serves, with their arguments by name, and the call of one of them on the
// library linked into the hub.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// One export: its name and its parameters in order, each "i" (integer) or "s" (text).
struct HubCommand {
  const char* name;
  const char* kinds;
  std::vector<const char*> params;
  void* fn;
  int row;  // catalogue row, -1 for VersaoDllTolvex
};

// The command named `name`, or null.
const HubCommand* hub_command(const std::string& name);
const std::vector<HubCommand>& hub_commands();

// One argument as the export receives it.
struct HubArg {
  int number = 0;
  std::string text;
};

// Reads the arguments of `cmd` from a JSON object: integers as JSON numbers (32-bit), texts as JSON
// strings or {"base64": "..."} for any bytes. Empty string on success, else what is wrong (for
// the caller, in Portuguese).
std::string hub_parse_args(const HubCommand& cmd, const nlohmann::json& body, std::vector<HubArg>* args);

// Calls the export with the arguments and returns a copy of its answer text. Only the device
// worker calls it: the library's buffer is one per process.
std::string hub_invoke(const HubCommand& cmd, const std::vector<HubArg>& args);

// The session number of a call (the first argument, reduced as the command carries it, "%06d"),
// empty for VersaoDllTolvex.
std::string hub_session_of(const HubCommand& cmd, const std::vector<HubArg>& args);
