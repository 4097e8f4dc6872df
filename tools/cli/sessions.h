// SPDX-License-Identifier: MIT
// Session numbers for the per-command subcommands: six random digits that do not repeat any of
// the last ones used, which a small state file keeps ($TOLVEX_CLI_STATE, else a file in the
// user's folder).
#pragma once

#include <string>

// The state file in use.
std::string session_state_path();
// A new session number (1 to 999999) that is none of the last ones used; noted as used.
int next_session_number();
// Notes a session number given on the command line as used.
void note_session_number(int session);
