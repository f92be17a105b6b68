# Building Microsoft-C++-ABI DLLs inside the win32 (mingw-w64) build. One
# CMake project has one C++ compiler, so those DLLs are a project of their
# own, configured with i686-msvc-clang.cmake and built as a step of this
# build. Its DLLs use this build's mingw-w64 DLLs through their import
# libraries (lld-link reads mingw's .dll.a) and are loaded by its programs.
#
#   pixeltap_add_msvc_project(NAME SOURCE_DIR DIR
#       [DEPENDS TARGET...] [CMAKE_ARGS -DVAR=VALUE...] [BYPRODUCTS FILE...])
#
# NAME becomes a target of this build that configures and builds DIR in
# ${CMAKE_BINARY_DIR}/_msvc/NAME whenever this build is built; DEPENDS are
# built first (pass their files with generator expressions in CMAKE_ARGS,
# e.g. -DENGINE_LIB=$<TARGET_LINKER_FILE:engine>); BYPRODUCTS are the files
# it writes outside its own tree, so that Ninja knows who makes them.
include(ExternalProject)

function(pixeltap_add_msvc_project name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR" "DEPENDS;CMAKE_ARGS;BYPRODUCTS")
  ExternalProject_Add(${name}
    SOURCE_DIR ${arg_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/_msvc/${name}
    PREFIX ${CMAKE_BINARY_DIR}/_msvc/${name}-prefix
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/i686-msvc-clang.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      ${arg_CMAKE_ARGS}
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS}
    DEPENDS ${arg_DEPENDS}
    INSTALL_COMMAND ""
    # Its sources are not known here: let its own build decide what is stale.
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endfunction()
