# SPDX-License-Identifier: MIT
# What `cmake --install` places, and what CPack packs on Windows: the .zip.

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

# ---------------------------------------------------------------- the documentation in HTML
# The Markdown pages rendered with their links rewritten to the rendered names (scripts/render-docs.sh,
# which the Windows installer's build calls too), and the files they link to.
set(TOLVEX_HTML_DIR ${CMAKE_BINARY_DIR}/html)
file(GLOB_RECURSE TOLVEX_DOC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/* ${CMAKE_SOURCE_DIR}/examples/*.md)
add_custom_command(OUTPUT ${TOLVEX_HTML_DIR}/README.html
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/render-docs.sh ${TOLVEX_HTML_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/render-docs.sh ${CMAKE_SOURCE_DIR}/scripts/render_docs.lua
          ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${TOLVEX_DOC_SOURCES}
  COMMENT "Rendering the documentation to HTML")
add_custom_target(tolvex-html ALL DEPENDS ${TOLVEX_HTML_DIR}/README.html)

set(CPACK_PACKAGE_NAME tolvex)
set(CPACK_PACKAGE_VENDOR TOLVEX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SAT-CF-e library: drives a SAT fiscal device over its (virtual) serial port")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # ---------------------------------------------------------------- Windows: a flat folder
  # runtime: what each build adds (the DLL, its import libraries, tolvex-cli.exe); sdk, once: the
  # header, the default SAT.ini, the licence, the documentation in HTML and the examples.
  install(TARGETS tolvex RUNTIME DESTINATION . COMPONENT runtime ARCHIVE DESTINATION . COMPONENT runtime)
  if(TOLVEX_MSVC_IMPLIB)
    install(FILES ${TOLVEX_MSVC_IMPLIB} DESTINATION . COMPONENT runtime)
  endif()
  install(TARGETS tolvex-cli RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/include/tolvex.h ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini ${CMAKE_SOURCE_DIR}/LICENSE
          DESTINATION . COMPONENT sdk)
  install(DIRECTORY ${TOLVEX_HTML_DIR}/ DESTINATION . COMPONENT sdk)
  # The bindings of the examples (Pascal unit, C# file, Python module, Java interface) with the
  # programs that use them, beside the rendered examples/README.html.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples COMPONENT sdk
          FILES_MATCHING PATTERN "*.pas" PATTERN "*.cs" PATTERN "*.config" PATTERN "*.py" PATTERN "*.java"
                         PATTERN "*.c" PATTERN "*.h" PATTERN "*.xml")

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
  # udev, systemd and systemd-tmpfiles read lib/ under the prefix (not the multiarch library
  # folder); a distribution's package may name its own folders.
  set(TOLVEX_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule goes")
  set(TOLVEX_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the hub's systemd unit goes")
  set(TOLVEX_HUB_CONFIG_DIR ${CMAKE_INSTALL_SYSCONFDIR}/tolvex CACHE STRING "Where the hub's example configuration goes")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/99-tolvex.rules DESTINATION ${TOLVEX_UDEV_RULES_DIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tmpfiles.d/tolvex.conf DESTINATION lib/tmpfiles.d)
  install(FILES ${TOLVEX_DEFAULT_INI_DIR}/SAT.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvex)
  install(DIRECTORY ${TOLVEX_HTML_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/tolvex-cli.1 ${CMAKE_SOURCE_DIR}/packaging/man/tolvex-emulator.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET tolvex-hub)
    install(TARGETS tolvex-hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/tolvex-hub.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/tolvex-hub.service DESTINATION ${TOLVEX_SYSTEMD_UNIT_DIR})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/hub.json.example DESTINATION ${TOLVEX_HUB_CONFIG_DIR})
  endif()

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

  # The Debian packages are built by debhelper from packaging/debian (scripts/build-debs.sh).
endif()

include(CPack)
