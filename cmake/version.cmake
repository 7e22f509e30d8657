# quilby::version(): the project's version and, in a git checkout of this project, the commit.
# The definition is written at every build but changes only when the commit does, so a new
# commit recompiles one file and relinks; nothing else is rebuilt.
set(QUILBY_VERSION_CPP ${PROJECT_BINARY_DIR}/generated/version.cpp)
add_custom_target(quilby_version_file
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/src/session/version.cpp.in
          -DOUTPUT=${QUILBY_VERSION_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${QUILBY_VERSION_CPP}
  VERBATIM)
add_library(quilby_version STATIC ${QUILBY_VERSION_CPP})
target_include_directories(quilby_version PUBLIC ${PROJECT_SOURCE_DIR}/src)
add_dependencies(quilby_version quilby_version_file)
