# CLI11 is header-only, so the cross build uses the build machine's copy. Its headers are reached
# through a folder of their own: the whole host include folder would hide the target's C library.
if(NOT TARGET CLI11::CLI11)
  find_path(MORVANE_HOST_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT MORVANE_HOST_CLI11_INCLUDE)
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE "CLI11 fehlt (apt-get install libcli11-dev)")
    return()
  endif()
  set(_morvane_cli11 ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${_morvane_cli11})
  file(CREATE_LINK ${MORVANE_HOST_CLI11_INCLUDE}/CLI ${_morvane_cli11}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_morvane_cli11})
endif()
set(CLI11_FOUND TRUE)
