# The desktop integration that `cmake --install` and the Debian package (CPack, scripts/package)
# carry beside the five programs: menu entries, icons, file types, manual pages, bash
# completions, the license and the changelog. Manual pages and completions are made from each
# program's own --help when the program is built, so they list what it takes.
find_program(HELP2MAN help2man REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(packaging_source ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_build ${CMAKE_BINARY_DIR}/packaging)
set(package_maintainer "Rasterscope developers <rasterscope@example.org>") # as packaging/changelog signs
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/rasterscope)
set(packaging_outputs)

# The changelog's newest entry names the package's version: a new project version needs its
# entry first.
set(package_release 1)
file(STRINGS ${packaging_source}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^rasterscope \\(${PROJECT_VERSION}-${package_release}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}', not with version "
                      "${PROJECT_VERSION}-${package_release}")
endif()
add_custom_command(OUTPUT ${packaging_build}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_source}/changelog ${packaging_build}/changelog.Debian
  COMMAND ${GZIP} -9nf ${packaging_build}/changelog.Debian
  DEPENDS ${packaging_source}/changelog VERBATIM)
list(APPEND packaging_outputs ${packaging_build}/changelog.Debian.gz)
install(FILES ${packaging_build}/changelog.Debian.gz DESTINATION ${doc_dir})

# The license in Debian's machine-readable copyright format: LICENSE's text below its title and
# copyright line, each line indented, an empty line written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not the MIT license text this file knows how to restate")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" license_body "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_body " ${license_body}")
file(WRITE ${packaging_build}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: rasterscope\n\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  "${license_body}\n")
install(FILES ${packaging_build}/copyright DESTINATION ${doc_dir})

# Manual pages: program|what it does, for the page's NAME line.
set(manual_pages
  "rasterscope|follow a growing PLX recording with spike rasters and peri-event histograms"
  "clockface|show the recording time of a growing PLX file in a window on top"
  "plxsim|write a simulated PLX recording, growing in real time or at once"
  "plxpeth|a window's raster and histogram of a PLX recording, as numbers or pictures"
  "plxws|write a rasterscope workspace file"
  "plxnwb|a PLX recording and its analysis as an NWB file"
  "plxserve|serve the live analysis of a growing PLX recording over ZeroMQ, with no window")
foreach(page IN LISTS manual_pages)
  string(REPLACE "|" ";" fields "${page}")
  list(GET fields 0 program)
  list(GET fields 1 summary)
  set(man ${packaging_build}/man/${program}.1)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary} --output=${man}
            $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${man}
    DEPENDS ${program} VERBATIM)
  list(APPEND packaging_outputs ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# plxbatch is Python: its page is made from its --help with the module it imports from the build.
if(RASTERSCOPE_PYTHON_VERSION)
  set(man ${packaging_build}/man/plxbatch.1)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/man
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_BINARY_DIR}/python PYTHONDONTWRITEBYTECODE=1
            ${HELP2MAN} --no-info --no-discard-stderr --section=1
            "--name=the unit table of every recording of an archive, on a Dask cluster" --output=${man}
            ${CMAKE_SOURCE_DIR}/python/bin/plxbatch
    COMMAND ${GZIP} -9nf ${man}
    DEPENDS _rasterscope ${CMAKE_SOURCE_DIR}/python/bin/plxbatch ${CMAKE_SOURCE_DIR}/python/rasterscope/batch.py
    VERBATIM)
  list(APPEND packaging_outputs ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

foreach(program plxsim plxpeth plxws plxnwb plxserve)
  set(completion ${packaging_build}/completions/${program})
  add_custom_command(OUTPUT ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/completions
    COMMAND ${packaging_source}/completion.sh $<TARGET_FILE:${program}> ${program} ${completion}
    DEPENDS ${program} ${packaging_source}/completion.sh VERBATIM)
  list(APPEND packaging_outputs ${completion})
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

# Icons: each SVG as it is, and rasterized for desktops that want a bitmap of a given size.
set(icons rasterscope|${CMAKE_SOURCE_DIR}/app/resources/rasterscope.svg clockface|${packaging_source}/clockface.svg)
foreach(icon IN LISTS icons)
  string(REPLACE "|" ";" fields "${icon}")
  list(GET fields 0 name)
  list(GET fields 1 svg)
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${name}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${packaging_build}/icons/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
      DEPENDS ${svg} VERBATIM)
    list(APPEND packaging_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

add_custom_target(packaging_files ALL DEPENDS ${packaging_outputs})

install(FILES ${packaging_source}/rasterscope.desktop ${packaging_source}/clockface.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# rasterscope opens both file types by default; clockface is offered for a recording.
install(FILES ${packaging_source}/mimeapps.list DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_source}/rasterscope-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME rasterscope.xml)
# The read-only web page's files, which the server finds beside the program (serve/web).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/serve/web/page/ DESTINATION ${RASTERSCOPE_WEB_INSTALL_DIR})

# The package. Its dependencies are what dpkg-shlibdeps finds the programs linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rasterscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Rasterscope developers")
set(CPACK_PACKAGE_CONTACT "${package_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "online spike raster and peri-event histogram viewer for PLX recordings")
# CPack writes the summary as the first line, this below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rasterscope follows a PLX file while the acquisition system is still\n"
    "appending spikes and strobed trial events to it, and shows in many windows\n"
    "at once a spike raster of the newest trials aligned on a trigger event and\n"
    "a peri-event histogram. clockface shows the recording time of a growing\n"
    "PLX file. The command-line tools simulate a recording (plxsim), draw or\n"
    "count a window's raster and histogram without a display (plxpeth),\n"
    "write workspace files (plxws), write a recording and its analysis as NWB\n"
    "(plxnwb) and serve the live analysis to other programs over ZeroMQ and to\n"
    "browsers (plxserve). The Python module rasterscope gives the\n"
    "same store and engines to Python with numpy, and plxbatch analyses an\n"
    "archive of recordings on a Dask cluster.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_release})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module is built for one Python; plxbatch and the frames want Dask and pandas, and
# subscribe() ZeroMQ.
if(RASTERSCOPE_PYTHON_VERSION)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" python_minor ${RASTERSCOPE_PYTHON_VERSION})
  math(EXPR python_next "${python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${RASTERSCOPE_PYTHON_VERSION}), python3 (<< 3.${python_next}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pandas, python3-dask, python3-distributed, python3-zmq")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/python/prerm)
endif()
# Qt's own dialogs in the Japanese interface come from the system's Qt catalogues.
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ")
endif()
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
include(CPack)
