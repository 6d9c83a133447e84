# The man page, the copyright and the changelog as Debian installs them (the man page
# and the changelog compressed with gzip -9n: best compression, no name or time stamp
# inside), and the Debian package made by "cpack -G DEB" in the build folder.
set(PATHWREN_MAINTAINER "Pathwren developers <pathwren@example.org>" CACHE STRING
  "The package's maintainer: a name and a mail address")

set(docs ${CMAKE_BINARY_DIR}/packaging)
# The licence as the copyright file holds it: each line indented by one blank, an empty
# line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(STRIP "${license}" license)
string(REPLACE "\n" ";" license_lines "${license}")
set(PATHWREN_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND PATHWREN_LICENSE_TEXT " ${line}\n")
endforeach()
string(STRIP "${PATHWREN_LICENSE_TEXT}" PATHWREN_LICENSE_TEXT)
set(PATHWREN_LICENSE_TEXT " ${PATHWREN_LICENSE_TEXT}")
configure_file(packaging/copyright.in ${docs}/copyright @ONLY)
configure_file(packaging/changelog.in ${docs}/changelog @ONLY)
configure_file(man/pathwren.1 ${docs}/pathwren.1 COPYONLY)

# Compressed when the build is configured, as the files are copied: a change to one of
# them configures the build again.
find_program(PATHWREN_GZIP gzip REQUIRED)
foreach(name changelog pathwren.1)
  execute_process(COMMAND ${PATHWREN_GZIP} -9nkf ${docs}/${name} RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${docs}/${name}")
  endif()
endforeach()

install(FILES ${docs}/pathwren.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME pathwren)
set(CPACK_PACKAGE_CONTACT "${PATHWREN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "walk directory trees in a DOS view and list or act on them")
set(CPACK_PACKAGE_DESCRIPTION
  "Pathwren walks directory trees and selects entries by name and path wildcards,
attributes, size, dates and comparison with another tree. It lists them, totals
their sizes, copies or moves them (flat or keeping the tree, with their dates),
deletes them, changes their attributes or runs a command on each.
.
It shows the files in a DOS view: drive letters mapped onto host folders,
backslash paths, the archive, hidden, system and read-only bits kept where
Samba and Wine keep them, and Yes/No/Abort questions. Copies never leave a
partial file behind.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
