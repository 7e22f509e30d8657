# `cpack -G DEB` and `cpack -G TGZ` in the build directory package what the install rules put
# in place; a Windows build makes a ZIP with the programs, the sample configuration, the README,
# the copyright and the README's wrapper at the top of the archive.
set(CPACK_PACKAGE_NAME quilby)
set(CPACK_PACKAGE_VENDOR "Search For Quilby's House maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-adventure door for BBS software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quilby)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "/build[^/]*/" "/demo/")
set(CPACK_PACKAGE_FILE_NAME quilby-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

set(QUILBY_PACKAGE_MAINTAINER "Search For Quilby's House maintainers <quilby@example.org>"
  CACHE STRING "The Debian package's Maintainer field")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILBY_PACKAGE_MAINTAINER})
# Not "games": Debian keeps the programs of that section in /usr/games, and a door is no
# game a player starts from a shell.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Search For Quilby's House is a door: a program a BBS starts for one caller at
a time. It is a short text adventure beside a host martial-arts door game,
and writes what the player won into that game's data. It reads the usual
drop files (DOOR32.SYS, DOOR.SYS, DORINFO, EXITINFO.BBS, CHAIN.TXT,
SFDOORS.DAT, CALLINFO.BBS), reaches the caller over a socket, a serial line
or standard input and output, and admits each player once a day.

The package also holds quilby-data, which lays out sample game data, shows
what a visit wrote and lets a player in again the same day.")
# The run-time dependencies come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
