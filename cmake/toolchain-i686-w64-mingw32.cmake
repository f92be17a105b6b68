# Cross build for 32-bit Windows with Debian's mingw-w64 compilers.
#
# The posix thread model (the "-posix" compilers) gives the standard
# library its threads and mutexes; winpthread, libgcc and libstdc++ are
# linked statically, so a built DLL or program needs only system DLLs,
# msvcrt.dll and the other DLLs of this project.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PIXELTAP_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXELTAP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXELTAP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXELTAP_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(CMAKE_FIND_ROOT_PATH /usr/${PIXELTAP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(PIXELTAP_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${PIXELTAP_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${PIXELTAP_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${PIXELTAP_STATIC_RUNTIME}")

# Programs built here (tests, the command line) run under Wine; the
# wrapper keeps Wine's prefix inside the build tree.
if(CMAKE_BINARY_DIR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/_wine")
endif()
