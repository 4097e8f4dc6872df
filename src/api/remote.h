// SPDX-License-Identifier: MIT
// The remote mode: with [HUB] Enable=1 in SAT.ini, every command goes to a hub (tolvex-hub) that
// owns the SAT, and its answer comes back into the same buffer.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

// One named argument of an export, as the hub takes it.
struct SatRemoteArg {
  const char* name;
  bool is_text;
  int number;        // when !is_text
  const char* text;  // when is_text; null is taken as an empty text
};
inline SatRemoteArg remote_number(const char* name, int value) { return {name, false, value, nullptr}; }
inline SatRemoteArg remote_text(const char* name, const char* value) { return {name, true, 0, value}; }

// True when the configuration loaded last switched the remote mode on (and this process allows it).
bool SAT_RemoteModeOn();
// The hub itself owns the SAT: it forbids the remote mode in its own process, so that a [HUB]
// section in its SAT.ini never sends a call back to itself.
void SAT_RemoteModeForbid();

// The JSON body of a call: the arguments by name; a text that is not valid UTF-8 travels as
// {"base64": "..."} so that every byte arrives as it was given.
std::string SAT_RemoteBody(std::initializer_list<SatRemoteArg> args);

// Sends command `name` with `args` to the hub and puts its answer text into `buffer`
// (gl_sSatPkt), waiting at most `timeout` seconds (the command's own) plus [HUB] Timeout. Not
// negative: the buffer holds the hub's answer, byte for byte. Negative: it holds the library's
// error text ("SAT Erro[-0600x]Win ...").
int HubCommunicate(char* buffer, const char* name, std::initializer_list<SatRemoteArg> args, int timeout);
