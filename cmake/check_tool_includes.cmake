# SPDX-License-Identifier: MIT
# The tools use the public header (tolvex.h), the library's tool interface (api/tool_interface.h)
# and the platform interface (platform/platform.h, and the tools-only platform/console.h and
# platform/device_port.h): no other header of src/.
#
#   cmake -DSOURCES="a.cpp;b.h" -DSTAMP=file -P check_tool_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(core "api|state|config|discovery|kvl_utils|kvl_sat_utils|link|log|results|platform")
foreach(source ${SOURCES})
  file(STRINGS ${source} includes REGEX "^#include \"(${core})/")
  foreach(line ${includes})
    if(NOT line MATCHES "^#include \"(api/tool_interface\\.h|platform/platform\\.h|platform/console\\.h|platform/device_port\\.h)\"")
      message(FATAL_ERROR "${source}: ${line}: a tool includes only tolvex.h, api/tool_interface.h "
                          "and platform/*.h of the library")
    endif()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
