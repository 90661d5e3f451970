# How the production is installed and packaged: the layout under the prefix
# (GNUInstallDirs), the manual page and bash completion made at build time from
# the option table that --help prints (and the Windows download's manual), the
# desktop entry, the metainfo and the Debian package. Tests, benchmarks and data
# generators are never installed.

set(DRIFTGLOW_APP_ID org.driftglow.driftglow)   # the desktop entry's and the metainfo's name
set(DRIFTGLOW_MAINTAINER "The driftglow developers <developers@driftglow.org>")
set(SHIP_DIR ${CMAKE_BINARY_DIR}/ship)

# ---------------------------------------------------------------- documents from the option table
add_executable(make_docs tools/docs/make_docs.cpp)
target_link_libraries(make_docs PRIVATE driftglow_lib)
add_custom_command(OUTPUT ${SHIP_DIR}/driftglow.6 ${SHIP_DIR}/driftglow.6.gz ${SHIP_DIR}/driftglow.bash
                          ${SHIP_DIR}/driftglow-farm.6 ${SHIP_DIR}/driftglow-farm.6.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHIP_DIR}
  COMMAND bash -c "bash '${CMAKE_SOURCE_DIR}/scripts/farm.sh' --help > '${SHIP_DIR}/farm_usage.txt'"
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:make_docs> ${PROJECT_VERSION} ${SHIP_DIR}/driftglow.6 ${SHIP_DIR}/driftglow.bash
          ${SHIP_DIR}/farm_usage.txt ${SHIP_DIR}/driftglow-farm.6
  COMMAND gzip -9nkf ${SHIP_DIR}/driftglow.6 ${SHIP_DIR}/driftglow-farm.6
  DEPENDS make_docs ${CMAKE_SOURCE_DIR}/scripts/farm.sh
  COMMENT "Writing the manual pages and the bash completion from the option table and the farm's usage"
  VERBATIM)

# The Windows download's manual, from the same table, in Windows' words: made by
# this (host) build for scripts/windows/package.sh, which builds this target in
# the folder the Windows build names as DRIFTGLOW_HOST_TOOLS.
add_executable(make_manual tools/docs/make_manual.cpp)
target_link_libraries(make_manual PRIVATE driftglow_lib)
add_custom_command(OUTPUT ${SHIP_DIR}/windows/MANUAL.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHIP_DIR}/windows
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:make_manual> ${PROJECT_VERSION} ${SHIP_DIR}/windows/MANUAL.txt
  DEPENDS make_manual
  COMMENT "Writing the Windows download's manual from the option table"
  VERBATIM)
add_custom_target(driftglow_windows_manual DEPENDS ${SHIP_DIR}/windows/MANUAL.txt)

# ---------------------------------------------------------------- the release's own files
configure_file(${CMAKE_SOURCE_DIR}/dist/driftglow.metainfo.xml.in ${SHIP_DIR}/${DRIFTGLOW_APP_ID}.metainfo.xml @ONLY)

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence_text)
string(FIND "${licence_text}" "Permission is hereby granted" licence_start)
string(SUBSTRING "${licence_text}" ${licence_start} -1 licence_terms)
string(STRIP "${licence_terms}" licence_terms)
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" licence_holder "${licence_text}")
set(licence_holder "${CMAKE_MATCH_1}")
file(WRITE ${SHIP_DIR}/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: driftglow
Upstream-Contact: ${DRIFTGLOW_MAINTAINER}

Files: *
Copyright: ${licence_holder}
License: MIT
Comment: The licence covers the source code and everything the build generates
 from it, the images and the soundtrack included.

License: MIT
 ${licence_terms}
")
configure_file(${SHIP_DIR}/copyright.new ${SHIP_DIR}/copyright COPYONLY)

# The changelog a native Debian package carries: this release, dated as the metainfo says.
execute_process(COMMAND date -u -R -d "${DRIFTGLOW_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE release_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE ${SHIP_DIR}/changelog.new
"driftglow (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${DRIFTGLOW_MAINTAINER}  ${release_date_rfc2822}
")
configure_file(${SHIP_DIR}/changelog.new ${SHIP_DIR}/changelog COPYONLY)
add_custom_command(OUTPUT ${SHIP_DIR}/changelog.gz
  COMMAND gzip -9nkf ${SHIP_DIR}/changelog
  DEPENDS ${SHIP_DIR}/changelog
  VERBATIM)
add_custom_target(driftglow_ship ALL DEPENDS ${SHIP_DIR}/driftglow.6.gz ${SHIP_DIR}/driftglow-farm.6.gz ${SHIP_DIR}/driftglow.bash ${SHIP_DIR}/changelog.gz)

# ---------------------------------------------------------------- the install layout
set(DRIFTGLOW_SHARE ${CMAKE_INSTALL_DATADIR}/driftglow)
install(TARGETS driftglow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/farm.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME driftglow-farm)
install(DIRECTORY ${DATA_DIR}/ DESTINATION ${DRIFTGLOW_SHARE}/data PATTERN images.stamp EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/glsl/ DESTINATION ${DRIFTGLOW_SHARE}/glsl)
install(FILES ${CMAKE_SOURCE_DIR}/dist/driftglow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME ${DRIFTGLOW_APP_ID}.desktop)
install(DIRECTORY ${ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor PATTERN icons.stamp EXCLUDE)
install(FILES ${SHIP_DIR}/${DRIFTGLOW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SHIP_DIR}/driftglow.6.gz ${SHIP_DIR}/driftglow-farm.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${SHIP_DIR}/driftglow.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME driftglow)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${SHIP_DIR}/copyright ${SHIP_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---------------------------------------------------------------- the Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME driftglow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DRIFTGLOW_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens the GL and EGL libraries at run time (a window through GLX, headless
# runs through EGL), so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
# Without a GPU the picture comes from Mesa's software renderer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libgl1-mesa-dri)
# driftglow-farm submits to a Slurm cluster through its client tools.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS slurm-client)
# CPack indents the lines after the summary and marks the empty ones.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "real-time audiovisual production with its own soundtrack
kro - driftglow plays its own soundtrack and, in step with it, renders a
fixed sequence of OpenGL scenes and full-screen effects from the first note
to the last. A small dialog at the start offers the display mode, the
picture aspect, full screen, loop and anti-aliasing.

It also renders offline: still pictures at chosen moments, every frame as a
picture, or the whole production as one video file with its soundtrack,
and driftglow-farm splits such an export across a Slurm cluster.

Without a GPU it draws with Mesa's software renderer (recommended).")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
