# SPDX-License-Identifier: MIT
# The Windows DLL's version resource and its import libraries.
#
# TOLVEX_BITS, TOLVEX_CONVENTION and TOLVEX_COMMIT come from the main list file.

# ---------------------------------------------------------------- version resource
enable_language(RC)
set(TOLVEX_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
set(TOLVEX_RC_VERSION_TEXT "${PROJECT_VERSION} (${TOLVEX_COMMIT})")
set(TOLVEX_RC_DESCRIPTION "Biblioteca TOLVEX para SAT-CF-e (${TOLVEX_BITS} bits, ${TOLVEX_CONVENTION})")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/tolvex.rc.in ${CMAKE_BINARY_DIR}/tolvex.rc @ONLY)
target_sources(tolvex PRIVATE ${CMAKE_BINARY_DIR}/tolvex.rc)

# ---------------------------------------------------------------- import libraries
# A C compiler calls a 32-bit stdcall function by its decorated name (ConsultarSAT@4, _ConsultarSAT@4
# in the object file) while the DLL exports it undecorated. The import libraries therefore carry
# the decorated symbols and import the undecorated names ("kill at"): libTOLVEX.dll.a for MinGW
# (binutils dlltool) and TOLVEX.lib for MSVC (llvm-dlltool). The cdecl and the 64-bit DLLs have
# plain names; the same steps give their import libraries.
string(REGEX REPLACE "-(gcc|g\\+\\+)(-posix)?$" "" TOLVEX_MINGW_PREFIX "${CMAKE_CXX_COMPILER}")
find_program(TOLVEX_DLLTOOL NAMES ${TOLVEX_MINGW_PREFIX}-dlltool REQUIRED)
find_program(TOLVEX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(TOLVEX_BITS EQUAL 64)
  set(TOLVEX_DLLTOOL_MACHINE i386:x86-64)
else()
  set(TOLVEX_DLLTOOL_MACHINE i386)
endif()

# The import definition (TOLVEX_IMPORT_DEF, made with the .def from the command catalogue): the
# symbol each export is called by.

# CMake's own import library (from the link) carries the undecorated names: replace it.
set(TOLVEX_MINGW_IMPLIB $<TARGET_LINKER_FILE:tolvex>)
add_custom_command(TARGET tolvex POST_BUILD
  COMMAND ${TOLVEX_DLLTOOL} -m ${TOLVEX_DLLTOOL_MACHINE} -k -d ${TOLVEX_IMPORT_DEF} -D TOLVEX.dll
          -l ${TOLVEX_MINGW_IMPLIB}
  VERBATIM)
if(TOLVEX_LLVM_DLLTOOL)
  set(TOLVEX_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/bin/TOLVEX.lib)
  add_custom_command(TARGET tolvex POST_BUILD
    COMMAND ${TOLVEX_LLVM_DLLTOOL} -m ${TOLVEX_DLLTOOL_MACHINE} -k -d ${TOLVEX_IMPORT_DEF} -D TOLVEX.dll
            -l ${TOLVEX_MSVC_IMPLIB}
    VERBATIM)
else()
  message(WARNING "llvm-dlltool not found: no TOLVEX.lib for MSVC")
endif()
