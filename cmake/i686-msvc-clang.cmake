# Cross build for 32-bit Windows in the Microsoft C++ ABI: Debian's clang in
# that ABI (-target i686-pc-windows-msvc) and lld-link, over mingw-w64's C
# headers, start-up code and run-time libraries (msvcrt.dll). For DLLs: the
# interface libraries and modules that must be built in the ABI of the
# application whose plug-ins they are; and for the test programs that stand
# for that application. The project's own executables stay mingw-w64 builds
# (toolchain-i686-w64-mingw32.cmake).
#
# No C++ library exists in this ABI here, so C++ code is limited to what
# needs none: no RTTI, no thread-safe local statics (they call into the
# platform's C++ run-time), and of the standard headers only those that are
# header-only over the C library (<cmath>, <cstdint>, ...). Exceptions are
# this ABI's own: thrown by msvcrt.dll's _CxxThrowException and unwound and
# caught through its __CxxFrameHandler3, with the type descriptors the
# compiler writes (RTTI is not needed for them). The global operator new and
# delete, the std::bad_alloc they throw and type_info's virtual table come
# from msvc/CxxRuntime.cpp, linked into every DLL (msvc/rules.cmake); a
# thrown std::exception of another kind has no definition here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PIXELTAP_MSVC_TARGET i686-pc-windows-msvc)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PIXELTAP_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${PIXELTAP_MSVC_TARGET})
# lld-link 19 (Debian's lld-19): it writes a .def file's ordinals from base 1
# into exactly as many address slots, as the platform's own linker does;
# lld-link 14 starts every such table at ordinal 0, with an empty first slot.
set(CMAKE_LINKER lld-link-19)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
set(PIXELTAP_MSVC_DLLTOOL llvm-dlltool)

set(PIXELTAP_MINGW_ROOT /usr/i686-w64-mingw32)
set(PIXELTAP_MINGW_GCC_DIR /usr/lib/gcc/i686-w64-mingw32/12-posix)

set(CMAKE_FIND_ROOT_PATH ${PIXELTAP_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw-w64 has one C run-time, msvcrt.dll, for release and debug builds.
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)

# The compiler checks compile only: the tool chain's own run-time
# (msvc/rules.cmake) is not made for them, so they could not link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# mingw-w64's C headers, and libstdc++'s folders for the C++ wrappers of
# them. -fgnuc-version lets the mingw headers take their GNU paths (they
# fail to parse on the Microsoft ones); _X86_ is what winnt.h keys the
# 32-bit definitions on and only GCC defines on its own.
set(_pixeltap_msvc_c_flags
  "-fms-extensions -fno-stack-protector -msse2 -mfpmath=sse -fgnuc-version=12 -D_X86_"
  "-isystem ${PIXELTAP_MINGW_ROOT}/include")
string(JOIN " " _pixeltap_msvc_c_flags ${_pixeltap_msvc_c_flags})
set(CMAKE_C_FLAGS_INIT "${_pixeltap_msvc_c_flags}")
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  "-fexceptions -fcxx-exceptions -fno-rtti -Xclang -fno-threadsafe-statics"
  # The link step gets the compile flags too.
  "-nostdinc++ -Wno-unused-command-line-argument"
  "-isystem ${PIXELTAP_MINGW_GCC_DIR}/include/c++"
  "-isystem ${PIXELTAP_MINGW_GCC_DIR}/include/c++/i686-w64-mingw32"
  "-isystem ${PIXELTAP_MINGW_GCC_DIR}/include/c++/backward"
  "${_pixeltap_msvc_c_flags}")
unset(_pixeltap_msvc_c_flags)

# mingw-w64's DLL start-up (static constructors at load, the exit list run
# at unload, then DllMain), or its console program start-up, and its run-time
# libraries, named by path since lld-link does not search for lib*.a outside
# its mingw mode.
set(_pixeltap_msvc_link_flags
  "-Xlinker /machine:x86 -Xlinker /safeseh:no"
  "-Xlinker /alternatename:__image_base__=___ImageBase -Xlinker /manifest:no")
string(JOIN " " _pixeltap_msvc_dll_flags ${_pixeltap_msvc_link_flags}
  "-Xlinker /entry:DllMainCRTStartup@12 ${PIXELTAP_MINGW_ROOT}/lib/dllcrt2.o")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_pixeltap_msvc_dll_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_pixeltap_msvc_dll_flags}")
string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT ${_pixeltap_msvc_link_flags}
  "-Xlinker /entry:mainCRTStartup -Xlinker /subsystem:console ${PIXELTAP_MINGW_ROOT}/lib/crt2.o")
unset(_pixeltap_msvc_link_flags)
unset(_pixeltap_msvc_dll_flags)

# The standard libraries are set after the platform files have set theirs.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/msvc/rules.cmake)
