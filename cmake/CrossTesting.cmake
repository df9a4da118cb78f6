# Test programs of a cross build: GoogleTest is built from source for the target, and the
# programs are not registered with CTest (their tests cannot be listed on the build machine).
# Each one is named in cross-tests/<name>.txt; scripts/wine-tests.sh builds the target
# morvane_cross_tests and runs the programs listed there.
set(MORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${MORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest-Quellen fehlen in ${MORVANE_GTEST_SOURCE_DIR} (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${MORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_custom_target(morvane_cross_tests)

function(morvane_list_cross_test name)
  add_dependencies(morvane_cross_tests ${name})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/cross-tests/${name}.txt CONTENT "$<TARGET_FILE:${name}>\n")
endfunction()
