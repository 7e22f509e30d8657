# What `cmake --install` puts under the prefix: the two programs, the manual pages, and the
# README, the sample configuration, the changelog and the copyright under share/doc/quilby.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The changelog's newest entry names the version being built, so the two cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog QUILBY_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUILBY_CHANGELOG_TOP MATCHES "^quilby \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog: the first entry is not for version ${PROJECT_VERSION}")
endif()

# Manual pages and the changelog are installed compressed, as Linux systems keep them; where
# there is no gzip they go in as they are.
find_program(GZIP_EXECUTABLE gzip)
set(QUILBY_DOCS_OUT ${PROJECT_BINARY_DIR}/docs)
set(quilby_doc_files "")
foreach(page quilby.6 quilby-data.6)
  configure_file(docs/${page}.in ${QUILBY_DOCS_OUT}/${page} @ONLY)
  list(APPEND quilby_doc_files ${page})
endforeach()
configure_file(docs/changelog ${QUILBY_DOCS_OUT}/changelog COPYONLY)
list(APPEND quilby_doc_files changelog)

set(quilby_installed_docs "")
foreach(file IN LISTS quilby_doc_files)
  if(GZIP_EXECUTABLE)
    # -n: no name or time stamp inside, so the same text gives the same bytes.
    add_custom_command(OUTPUT ${QUILBY_DOCS_OUT}/${file}.gz
      COMMAND ${GZIP_EXECUTABLE} -9nkf ${file}
      DEPENDS ${QUILBY_DOCS_OUT}/${file}
      WORKING_DIRECTORY ${QUILBY_DOCS_OUT}
      VERBATIM)
    list(APPEND quilby_installed_docs ${QUILBY_DOCS_OUT}/${file}.gz)
  else()
    list(APPEND quilby_installed_docs ${QUILBY_DOCS_OUT}/${file})
  endif()
endforeach()
add_custom_target(quilby_docs ALL DEPENDS ${quilby_installed_docs})
list(FILTER quilby_installed_docs INCLUDE REGEX "/[^/]*\\.6(\\.gz)?$")
set(quilby_changelog ${QUILBY_DOCS_OUT}/changelog)
if(GZIP_EXECUTABLE)
  set(quilby_changelog ${quilby_changelog}.gz)
endif()

if(WIN32)
  # A Windows sysop unpacks the programs into the game directory: everything at the top.
  install(TARGETS quilby quilby-data RUNTIME DESTINATION .)
  install(FILES README.md docs/ZIVUDI.CFG.sample docs/copyright docs/quilby.cmd DESTINATION .)
  return()
endif()
install(TARGETS quilby quilby-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${quilby_installed_docs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md docs/ZIVUDI.CFG.sample docs/copyright ${quilby_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(DOOR_STATIC)
  install(FILES cmake/quilby.lintian-overrides RENAME quilby
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()
