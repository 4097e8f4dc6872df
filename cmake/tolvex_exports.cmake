# SPDX-License-Identifier: MIT
# Writes the export lists of the library from the preprocessed command catalogue
# (src/api/export_list.in) and checks the public header against it.
#
#   cmake -DLIST=export_list.txt -DHEADER=include/tolvex.h -DOUT=folder -P tolvex_exports.cmake
#
# OUT receives tolvex.def (32-bit stdcall: each name bound to its "@bytes" symbol),
# tolvex_cdecl.def (cdecl and 64-bit: plain names), tolvex.map (the Linux version script) and the
# import definitions of the Windows import libraries: tolvex-import.def (the decorated symbols a
# 32-bit stdcall caller links against) and tolvex_cdecl-import.def (plain names).

cmake_minimum_required(VERSION 3.25)

# "const char *x ,int y" and "const char* x, int y" read the same.
function(normalize text out)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(REGEX REPLACE " ?([(),*]) ?" "\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${LIST} list_text)
normalize("${list_text}" list_text)
string(REGEX MATCHALL "tolvex_export [A-Za-z0-9_]+ [0-9]+\\([^)]*\\)" entries "${list_text}")
list(LENGTH entries count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIST}: no exports")
endif()

file(READ ${HEADER} header_text)
normalize("${header_text}" header_text)
string(REGEX MATCHALL "TOLVEX_API char\\*TOLVEX_CALL [A-Za-z0-9_]+\\([^)]*\\)" declared "${header_text}")
list(LENGTH declared declared_count)
if(NOT declared_count EQUAL count)
  message(FATAL_ERROR "${HEADER} declares ${declared_count} functions; the command catalogue makes ${count} exports")
endif()

set(spdx "SPDX-License-Identifier: MIT")
set(made "made by the build from the command catalogue (src/kvl_sat_utils/catalogue.h)")
set(stdcall_def "; ${spdx}\n; ${made}\nLIBRARY TOLVEX.dll\nEXPORTS\n")
set(cdecl_def "${stdcall_def}")
set(stdcall_import "LIBRARY TOLVEX.dll\nEXPORTS\n")
set(cdecl_import "${stdcall_import}")
set(map "/* ${spdx} */\n/* ${made} */\n{\n  global:\n")
foreach(entry ${entries})
  string(REGEX MATCH "tolvex_export ([A-Za-z0-9_]+) ([0-9]+)\\(([^)]*)\\)" _ "${entry}")
  set(name ${CMAKE_MATCH_1})
  set(params "${CMAKE_MATCH_3}")
  if(params STREQUAL "")
    set(params void)
  endif()
  math(EXPR bytes "${CMAKE_MATCH_2} * 4")
  if(NOT "TOLVEX_API char*TOLVEX_CALL ${name}(${params})" IN_LIST declared)
    message(FATAL_ERROR "${HEADER} does not declare ${name}(${params}) as the command catalogue has it")
  endif()
  string(APPEND stdcall_def "  ${name} = ${name}@${bytes}\n")
  string(APPEND cdecl_def "  ${name}\n")
  string(APPEND stdcall_import "  ${name}@${bytes}\n")
  string(APPEND cdecl_import "  ${name}\n")
  string(APPEND map "    ${name};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")

# Written only when changed, so that an unchanged list relinks nothing.
function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
write_if_changed(${OUT}/tolvex.def "${stdcall_def}")
write_if_changed(${OUT}/tolvex_cdecl.def "${cdecl_def}")
write_if_changed(${OUT}/tolvex-import.def "${stdcall_import}")
write_if_changed(${OUT}/tolvex_cdecl-import.def "${cdecl_import}")
write_if_changed(${OUT}/tolvex.map "${map}")
