# nlohmann-json is header-only, so the cross build uses the build machine's copy, reached through
# a folder of its own as CLI11 is (the whole host include folder would hide the target's C library).
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(MORVANE_HOST_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT MORVANE_HOST_NLOHMANN_INCLUDE)
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann-json fehlt (apt-get install nlohmann-json3-dev)")
    return()
  endif()
  set(_morvane_nlohmann ${CMAKE_BINARY_DIR}/nlohmann-include)
  file(MAKE_DIRECTORY ${_morvane_nlohmann})
  file(CREATE_LINK ${MORVANE_HOST_NLOHMANN_INCLUDE}/nlohmann ${_morvane_nlohmann}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_morvane_nlohmann})
endif()
set(nlohmann_json_FOUND TRUE)
