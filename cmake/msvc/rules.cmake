# Read through CMAKE_USER_MAKE_RULES_OVERRIDE (i686-msvc-clang.cmake) once
# per language, after the platform files: the libraries every DLL of this
# tool chain links, in place of the Microsoft ones the platform files name.
#
# CxxRuntime.cpp is compiled here, at configure time, so that a project
# built with the tool chain needs no target of its own for it: it is part of
# the tool chain, as a compiler's run-time support is.
set(_pixeltap_msvc_runtime ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc/CxxRuntime.obj)
get_property(_pixeltap_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(CMAKE_CXX_COMPILER AND NOT _pixeltap_in_try_compile
   AND ${CMAKE_CURRENT_LIST_DIR}/CxxRuntime.cpp IS_NEWER_THAN ${_pixeltap_msvc_runtime})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc)
  separate_arguments(_pixeltap_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT}")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET} ${_pixeltap_flags}
            -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror
            -c ${CMAKE_CURRENT_LIST_DIR}/CxxRuntime.cpp -o ${_pixeltap_msvc_runtime}
    RESULT_VARIABLE _pixeltap_result)
  if(NOT _pixeltap_result EQUAL 0)
    file(REMOVE ${_pixeltap_msvc_runtime})
    message(FATAL_ERROR "Could not compile ${CMAKE_CURRENT_LIST_DIR}/CxxRuntime.cpp")
  endif()
endif()

# mingw-w64's libmsvcrt.a lacks msvcrt.dll's __CxxFrameHandler3, which the
# compiler's exception tables name: an import library for it alone.
set(_pixeltap_eh_lib ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc/msvcrt-eh.lib)
if(CMAKE_CXX_COMPILER AND NOT _pixeltap_in_try_compile AND NOT EXISTS ${_pixeltap_eh_lib})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc)
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc/msvcrt-eh.def
       "LIBRARY msvcrt.dll\nEXPORTS\n    __CxxFrameHandler3\n")
  execute_process(
    COMMAND ${PIXELTAP_MSVC_DLLTOOL} -m i386 -d ${CMAKE_BINARY_DIR}/CMakeFiles/pixeltap-msvc/msvcrt-eh.def
            -l ${_pixeltap_eh_lib}
    RESULT_VARIABLE _pixeltap_result)
  if(NOT _pixeltap_result EQUAL 0)
    file(REMOVE ${_pixeltap_eh_lib})
    message(FATAL_ERROR "Could not make ${_pixeltap_eh_lib} with ${PIXELTAP_MSVC_DLLTOOL}")
  endif()
endif()

set(_pixeltap_libs
  ${_pixeltap_eh_lib}
  ${PIXELTAP_MINGW_ROOT}/lib/libmingw32.a ${PIXELTAP_MINGW_GCC_DIR}/libgcc.a
  ${PIXELTAP_MINGW_ROOT}/lib/libmingwex.a ${PIXELTAP_MINGW_ROOT}/lib/libmsvcrt.a
  ${PIXELTAP_MINGW_ROOT}/lib/libkernel32.a)
# C code that uses floating point references _fltused too.
string(JOIN " " CMAKE_C_STANDARD_LIBRARIES_INIT ${_pixeltap_msvc_runtime} ${_pixeltap_libs})
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${CMAKE_C_STANDARD_LIBRARIES_INIT}")
unset(_pixeltap_libs)
unset(_pixeltap_eh_lib)

# The platform files' link rules, changed in two ways: the linker is the tool
# chain's (the rules name plain lld-link: on Debian 12 that is lld 14), and no
# manifest is embedded (the rules ask for /MANIFEST:EMBED after the link
# flags, overriding the tool chain's /manifest:no). clang takes the linker
# by name: it would put the target's name before a path.
get_filename_component(_pixeltap_linker "${CMAKE_LINKER}" NAME)
foreach(_pixeltap_rule C_CREATE_SHARED_LIBRARY C_CREATE_SHARED_MODULE C_LINK_EXECUTABLE
        CXX_CREATE_SHARED_LIBRARY CXX_CREATE_SHARED_MODULE CXX_LINK_EXECUTABLE)
  set(_pixeltap_var CMAKE_${_pixeltap_rule})
  string(REPLACE "-fuse-ld=lld-link " "-fuse-ld=${_pixeltap_linker} " ${_pixeltap_var} "${${_pixeltap_var}}")
  string(REPLACE " -Xlinker /MANIFEST:EMBED" "" ${_pixeltap_var} "${${_pixeltap_var}}")
endforeach()
unset(_pixeltap_linker)
unset(_pixeltap_rule)
unset(_pixeltap_var)

# The platform files name the Microsoft run-time in every object
# (--dependent-lib=msvcrt), which lld-link would then look for as
# msvcrt.lib; mingw-w64's libmsvcrt.a is named above instead. The tool chain
# file selects this run-time for every configuration.
set(CMAKE_C_COMPILE_OPTIONS_MSVC_RUNTIME_LIBRARY_MultiThreadedDLL -D_DLL -D_MT)
set(CMAKE_CXX_COMPILE_OPTIONS_MSVC_RUNTIME_LIBRARY_MultiThreadedDLL -D_DLL -D_MT)
