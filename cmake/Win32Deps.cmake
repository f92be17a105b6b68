# Builds the image decoders for the 32-bit Windows build from Debian's
# source packages (unpacked by scripts/setup into .deps/), with the
# same cross compiler, as static libraries in a prefix inside the build
# tree. Runs at configure time so that find_package and pkg-config see
# them like any installed library. Each library is built once per build
# tree; delete its stamp in the prefix to build it again.
#
# Sets PIXELTAP_DEPS_PREFIX and prepends it to CMAKE_PREFIX_PATH.

set(PIXELTAP_SOURCES_DIR ${CMAKE_SOURCE_DIR}/.deps CACHE PATH
    "Unpacked Debian source packages of libpng1.6, libjpeg-turbo and libwebp")
set(PIXELTAP_DEPS_PREFIX ${CMAKE_BINARY_DIR}/_deps/prefix)
set(_deps_work ${CMAKE_BINARY_DIR}/_deps/work)
set(_mingw_root /usr/${PIXELTAP_MINGW_TRIPLE})

function(_pixeltap_build_dep name srcdir)
  set(stamp ${PIXELTAP_DEPS_PREFIX}/.built-${name})
  if(EXISTS ${stamp})
    return()
  endif()
  if(NOT EXISTS ${srcdir}/CMakeLists.txt)
    message(FATAL_ERROR "The source of ${name} is missing at ${srcdir}: run scripts/setup first.")
  endif()
  message(STATUS "Cross-building ${name} from ${srcdir}")
  set(bin ${_deps_work}/${name})
  file(REMOVE_RECURSE ${bin})
  file(MAKE_DIRECTORY ${_deps_work})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${srcdir} -B ${bin} -G ${CMAKE_GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=${PIXELTAP_DEPS_PREFIX}
      -DCMAKE_INSTALL_LIBDIR=${PIXELTAP_DEPS_PREFIX}/lib
      -DCMAKE_PREFIX_PATH=${PIXELTAP_DEPS_PREFIX}
      -DCMAKE_C_FLAGS=-msse2\ -mfpmath=sse
      ${ARGN}
    RESULT_VARIABLE rc OUTPUT_FILE ${bin}.configure.log ERROR_FILE ${bin}.configure.log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Configuring ${name} failed; see ${bin}.configure.log")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${bin} --target install
    RESULT_VARIABLE rc OUTPUT_FILE ${bin}.build.log ERROR_FILE ${bin}.build.log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Building ${name} failed; see ${bin}.build.log")
  endif()
  file(TOUCH ${stamp})
endfunction()

# zlib is Debian's own cross build (libz-mingw-w64-dev); its static archive,
# not the import library of zlib1.dll, so the host DLL needs no zlib DLL.
set(ZLIB_INCLUDE_DIR ${_mingw_root}/include CACHE PATH "zlib headers for the Windows build")
set(ZLIB_LIBRARY ${_mingw_root}/lib/libz.a CACHE FILEPATH "static zlib for the Windows build")

_pixeltap_build_dep(libpng ${PIXELTAP_SOURCES_DIR}/libpng1.6
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DZLIB_INCLUDE_DIR=${ZLIB_INCLUDE_DIR} -DZLIB_LIBRARY=${ZLIB_LIBRARY})
_pixeltap_build_dep(libjpeg-turbo ${PIXELTAP_SOURCES_DIR}/libjpeg-turbo
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON
  -DREQUIRE_SIMD=ON -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm)
# libwebp, libwebpdemux for the reader and libwebpmux for the tests' files;
# no tools, no threads (the reader decodes on the calling thread). Its SSE2
# and SSE4.1 code is chosen at run time, as natively.
_pixeltap_build_dep(libwebp ${PIXELTAP_SOURCES_DIR}/libwebp
  -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON)

# giflib has no CMake build of its own: a small project of ours compiles its
# sources from the source package.
_pixeltap_build_dep(giflib ${CMAKE_SOURCE_DIR}/cmake/giflib -DGIFLIB_SOURCE_DIR=${PIXELTAP_SOURCES_DIR}/giflib)

# libtiff with the codecs whose libraries are built here: zlib (Deflate,
# PixarLog), libjpeg-turbo (JPEG, old-style JPEG), libwebp (WebP), and its
# own (LZW, PackBits, CCITT fax, LogLuv, ThunderScan, NeXT). Not LZMA,
# Zstandard, JBIG or LERC, whose libraries are not cross-built, nor
# libdeflate (a faster inflate only). Its libraries named by path, as the
# tool chain's searches look below the compiler's root only.
_pixeltap_build_dep(libtiff ${PIXELTAP_SOURCES_DIR}/tiff
  -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
  -Dcxx=OFF -Dsphinx=OFF -Dtiff-opengl=OFF
  -Dzlib=ON -DZLIB_INCLUDE_DIR=${ZLIB_INCLUDE_DIR} -DZLIB_LIBRARY=${ZLIB_LIBRARY}
  -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -DJPEG_INCLUDE_DIR=${PIXELTAP_DEPS_PREFIX}/include
  -DJPEG_LIBRARY=${PIXELTAP_DEPS_PREFIX}/lib/libjpeg.a
  -Dwebp=ON -DWebP_INCLUDE_DIR=${PIXELTAP_DEPS_PREFIX}/include -DWebP_LIBRARY=${PIXELTAP_DEPS_PREFIX}/lib/libwebp.a
  -Dlibdeflate=OFF -Dlzma=OFF -Dzstd=OFF -Djbig=OFF -Dlerc=OFF)

# OpenEXR's C core alone, compiled by a small project of ours from the source
# package (its own build wants the C++ library and Imath's).
_pixeltap_build_dep(openexr ${CMAKE_SOURCE_DIR}/cmake/openexr -DOPENEXR_SOURCE_DIR=${PIXELTAP_SOURCES_DIR}/openexr
  -DIMATH_INCLUDE_DIR=/usr/include/Imath -DZLIB_INCLUDE_DIR=${ZLIB_INCLUDE_DIR} -DZLIB_LIBRARY=${ZLIB_LIBRARY})

list(PREPEND CMAKE_PREFIX_PATH ${PIXELTAP_DEPS_PREFIX})
# The toolchain searches only below its roots; the prefix is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH ${PIXELTAP_DEPS_PREFIX})
# Only the cross-built libraries' .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${PIXELTAP_DEPS_PREFIX}/lib/pkgconfig:${_mingw_root}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# stb_image is one plain C header: the build machine's copy (libstb-dev)
# serves the cross build's tests too, as the TGA and BMP readers' reference.
# Its folder holds nothing but stb headers.
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH)
