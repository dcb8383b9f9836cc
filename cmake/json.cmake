# nlohmann's JSON, header only, as memoria_json. A cross build (Windows,
# WebAssembly) gets a copy of its headers alone in the build tree, so that
# none of the build machine's other headers stands in the target's path.
if(CMAKE_CROSSCOMPILING)
  find_path(MEMORIA_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${MEMORIA_JSON_INCLUDE}/nlohmann DESTINATION ${PROJECT_BINARY_DIR}/json-include)
  add_library(memoria_json INTERFACE)
  target_include_directories(memoria_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/json-include)
else()
  find_package(nlohmann_json 3 REQUIRED)
  add_library(memoria_json INTERFACE)
  target_link_libraries(memoria_json INTERFACE nlohmann_json::nlohmann_json)
endif()
