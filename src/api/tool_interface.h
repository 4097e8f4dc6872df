// SPDX-License-Identifier: MIT
// The library's interface for its own tools (tolvex-cli, tolvex-emulator, tolvex-hub): what they
// may use of the core beyond the public header (tolvex.h) and the platform interface
// (platform/platform.h). A tool includes this header and no other of src/ (the build checks it).
#pragma once

#include <string>

#include "api/errors.h"                // the library's result codes and error texts, with their meanings
#include "api/exports.h"               // sat_reduce_session, the longest command text
#include "api/remote.h"                // SAT_RemoteModeForbid (the hub's own process)
#include "api/session.h"               // the session's named lock
#include "config/config.h"             // UpdateTolvexConfiguration: SAT.ini loaded as the library loads it
#include "config/sat_ini.h"            // SAT.ini's name, sections, keys and default text
#include "discovery/port_discovery.h"  // the SAT's port as the session chooses it
#include "kvl_sat_utils/answer_parser.h"
#include "kvl_sat_utils/catalogue.h"  // the command table
#include "kvl_sat_utils/frame.h"
#include "kvl_sat_utils/ibge.h"
#include "kvl_sat_utils/ret_codes.h"  // the SAT's return-code catalogue
#include "kvl_utils/base64.h"
#include "kvl_utils/cnpj_cpf.h"
#include "kvl_utils/log_config.h"
#include "kvl_utils/trace_log.h"

// The settings of the SAT.ini loaded last (UpdateTolvexConfiguration) that a tool reports.
struct ToolSettings {
  bool result_files = false;    // [VORBANEXO] Enable
  std::string result_folder;    // PathWindows or PathLinux, as this build uses it
  const char* result_key = "";  // "PathWindows" or "PathLinux"
  bool remote_mode = false;     // [HUB] Enable
  std::string hub_url;          // [HUB] Url
  bool hub_token = false;       // [HUB] Token is not empty (its value is never shown)
};
ToolSettings tool_settings();
