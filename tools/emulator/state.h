// SPDX-License-Identifier: MIT
// What the emulated SAT remembers: activation, block, activation code, the AC's signature, its
// document counter, its last sale, and the answer of every recent session. It can be kept in a
// state file ("key=value" lines) so that it survives a restart.
#pragma once

#include <deque>
#include <map>
#include <string>

struct DeviceState {
  bool activated = true;
  std::string activation_code = "12345678";
  std::string emergency_code = "00000000";  // TrocarCodigoDeAtivacao with option 2
  bool blocked = false;
  std::string signature;   // AssociarAssinatura's signAC; empty: every AC is accepted
  std::string cnpj_value;  // AssociarAssinatura's CNPJs (software house, then taxpayer)
  std::string taxpayer_cnpj = "11111111111111";
  int uf = 35;
  std::string serial = "900000001";
  int number = 0;             // the last document number given
  std::string last_sale_key;  // empty when there is no sale to cancel
  std::string last_sale_dest;
  long long last_sale_cents = 0;
  std::string last_fiscal;  // the answer of the last sale or cancellation
  std::string first_key;    // the first and last keys issued (LISTA_INICIAL, LISTA_FINAL)
  std::string last_key;
  std::string last_cfe_stamp;
  std::map<std::string, std::string> sessions;  // session number (no leading zeros) -> answer
  std::deque<std::string> session_order;        // oldest first
};

// How many sessions the device remembers.
constexpr size_t kKeptSessions = 1000;

// Notes the answer of a session (the oldest is forgotten beyond kKeptSessions).
void state_keep_session(DeviceState* s, const std::string& session, const std::string& answer);
// A session number as the device keys it: its value without leading zeros ("" when not a number).
std::string session_key(const std::string& text);

// Reads the state file; false when it cannot be read (the state is left as it is).
bool state_load(const std::string& path, DeviceState* s);
// Writes the state file through a new file renamed over it; false on failure.
bool state_save(const std::string& path, const DeviceState& s);
