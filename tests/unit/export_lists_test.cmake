# SPDX-License-Identifier: MIT
# The export lists' check (cmake/tolvex_exports.cmake): the real header passes and its lists name
# every export; a header whose declaration differs from the command table (a parameter renamed,
# a function missing) stops the build.
#
#   cmake -DSOURCE=top -DLIST=export_list.txt -DWORK=folder -P export_lists_test.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK})

function(check header expect_ok what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DLIST=${LIST} -DHEADER=${header} -DOUT=${WORK}
                          -P ${SOURCE}/cmake/tolvex_exports.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the check refused it:\n${err}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${what}: the check let it through")
  endif()
endfunction()

file(READ ${SOURCE}/include/tolvex.h header)
check(${SOURCE}/include/tolvex.h TRUE "include/tolvex.h")
file(STRINGS ${WORK}/tolvex.def def REGEX "^  ")
file(STRINGS ${WORK}/tolvex.map map REGEX "^    [A-Za-z]")
string(REGEX MATCHALL "TOLVEX_CALL [A-Za-z]+\\(" declared "${header}")
list(LENGTH declared n)
list(LENGTH def n_def)
list(LENGTH map n_map)
if(NOT n_def EQUAL n OR NOT n_map EQUAL n)
  message(FATAL_ERROR "${n} declarations, ${n_def} .def lines, ${n_map} .map lines")
endif()
if(NOT "  AtivarSAT = AtivarSAT@20" IN_LIST def OR NOT "  VersaoDllTolvex = VersaoDllTolvex@0" IN_LIST def)
  message(FATAL_ERROR "tolvex.def: ${def}")
endif()

string(REPLACE "int cUF)" "int uf)" renamed "${header}")
file(WRITE ${WORK}/renamed.h "${renamed}")
check(${WORK}/renamed.h FALSE "a parameter renamed")
string(REGEX REPLACE "TOLVEX_API char\\* TOLVEX_CALL ExtrairLogs\\([^;]*;" "" missing "${header}")
file(WRITE ${WORK}/missing.h "${missing}")
check(${WORK}/missing.h FALSE "a function missing")
