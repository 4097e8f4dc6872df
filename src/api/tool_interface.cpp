// SPDX-License-Identifier: MIT
#include "api/tool_interface.h"

#include "state/state.h"

ToolSettings tool_settings() {
  ToolSettings s;
  s.result_files = gl_tSat.bVorbanexoEnabled != 0;
#if defined(_WIN32)
  s.result_key = "PathWindows";
  s.result_folder = gl_tSat.strPathWindows;
#else
  s.result_key = "PathLinux";
  s.result_folder = gl_tSat.strPathLinux;
#endif
  s.remote_mode = gl_tHub.bHubEnabled != 0;
  s.hub_url = gl_tHub.strHubUrl;
  s.hub_token = gl_tHub.strHubToken[0] != '\0';
  return s;
}
