# Common settings for the project's own targets.
function(brantholme_warnings target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# brantholme_library(<target> DIRS <dir>... [DEPS <lib>...])
# Every .cpp/.c file under the given folders (recursively) becomes part of the
# static library; a library with no source yet is an interface target so that
# its dependents still configure.
function(brantholme_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PRIVATE
      BRANTHOLME_BUILD_DATA_DIR="${BRANTHOLME_BUILD_DATA_DIR}"
      BRANTHOLME_INSTALL_DATA_DIR="${CMAKE_INSTALL_PREFIX}/share/brantholme/")
    brantholme_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
