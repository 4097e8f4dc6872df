# SPDX-License-Identifier: MIT
# What `cmake --install` places and what CPack packs: a Debian package on Linux, a .zip on Windows.

# ---------------------------------------------------------------- the default SAT.ini
# The text the library itself writes when SAT.ini is missing (Windows builds: run under Wine).
set(TOLVEX_DEFAULT_INI_DIR ${CMAKE_BINARY_DIR}/default-ini)
file(MAKE_DIRECTORY ${TOLVEX_DEFAULT_INI_DIR})
add_custom_command(OUTPUT ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini ${TOLVEX_DEFAULT_INI_DIR}/Log
  COMMAND tolvex-cli - VersaoDllTolvex
  WORKING_DIRECTORY ${TOLVEX_DEFAULT_INI_DIR}
  DEPENDS tolvex-cli
  COMMENT "Writing the default SAT.ini")
add_custom_target(tolvex-default-ini ALL DEPENDS ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini)

set(TOLVEX_DOCS ${CMAKE_SOURCE_DIR}/README.md)
if(EXISTS ${CMAKE_SOURCE_DIR}/docs)
  file(GLOB TOLVEX_USER_DOCS LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*)
  list(APPEND TOLVEX_DOCS ${TOLVEX_USER_DOCS})
endif()

set(CPACK_PACKAGE_NAME tolvex)
set(CPACK_PACKAGE_VENDOR TOLVEX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SAT-CF-e library: drives a SAT fiscal device over its (virtual) serial port")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # ---------------------------------------------------------------- Windows: a flat folder
  # runtime: what each build adds (the DLL, its import libraries, tolvex-cli.exe); sdk: the header,
  # the default SAT.ini and the documentation, once.
  install(TARGETS tolvex RUNTIME DESTINATION . COMPONENT runtime ARCHIVE DESTINATION . COMPONENT runtime)
  if(TOLVEX_MSVC_IMPLIB)
    install(FILES ${TOLVEX_MSVC_IMPLIB} DESTINATION . COMPONENT runtime)
  endif()
  install(TARGETS tolvex-cli RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/include/tolvex.h ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini ${TOLVEX_DOCS}
          DESTINATION . COMPONENT sdk)

  # The .zip: this (stdcall) build at the top, the cdecl build in cdecl/, the 64-bit build in x64/.
  set(TOLVEX_PACKAGE_CDECL_DIR ${CMAKE_SOURCE_DIR}/build/win32-cdecl CACHE PATH "Build folder of the cdecl DLL for the .zip")
  set(TOLVEX_PACKAGE_X64_DIR ${CMAKE_SOURCE_DIR}/build/win64 CACHE PATH "Build folder of the 64-bit DLL for the .zip")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tolvex-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tolvex;ALL;/")
  if(NOT TOLVEX_CDECL AND TOLVEX_BITS EQUAL 32)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${TOLVEX_PACKAGE_CDECL_DIR};tolvex;runtime;/cdecl"
                                             "${TOLVEX_PACKAGE_X64_DIR};tolvex;runtime;/x64")
  endif()
else()
  # ---------------------------------------------------------------- Linux: the usual tree
  install(TARGETS tolvex EXPORT tolvexTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/include/tolvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS tolvex-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET tolvex-emulator)
    install(TARGETS tolvex-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  # udev and systemd-tmpfiles read lib/ under the prefix (not the multiarch library folder).
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/99-tolvex.rules DESTINATION lib/udev/rules.d)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tmpfiles.d/tolvex.conf DESTINATION lib/tmpfiles.d)
  install(FILES ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvex)
  install(FILES ${TOLVEX_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # find_package(tolvex) -> tolvex::tolvex
  include(CMakePackageConfigHelpers)
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tolvex)
  install(EXPORT tolvexTargets NAMESPACE tolvex:: DESTINATION ${cmake_dir})
  file(WRITE ${CMAKE_BINARY_DIR}/tolvexConfig.cmake "include(\"\${CMAKE_CURRENT_LIST_DIR}/tolvexTargets.cmake\")\n")
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/tolvexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/tolvexConfig.cmake ${CMAKE_BINARY_DIR}/tolvexConfigVersion.cmake
          DESTINATION ${cmake_dir})

  # pkg-config, relocatable: the prefix is found from the .pc file's own folder.
  file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tolvex.pc.in ${CMAKE_BINARY_DIR}/tolvex.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/tolvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  # The Debian package.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TOLVEX <tolvex@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SAT-CF-e library: drives a SAT fiscal device over its (virtual) serial port
The SAT-CF-e function set (AtivarSAT ... ConsultarUltimaSessaoFiscal, VersaoDllTolvex) for a SAT
fiscal device: libtolvex.so, its header, its CMake and pkg-config files, tolvex-cli, the SAT
emulator tolvex-emulator, the udev rule and the lock folder /run/tolvex.")
endif()

include(CPack)
