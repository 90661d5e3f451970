# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix-threads
# compilers: the program and its tests use std::thread), against the libraries
# that scripts/windows.sh builds into its cache:
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DDRIFTGLOW_WINDOWS_PREFIX=<cache>/<key>/prefix -DCMAKE_BUILD_TYPE=Release
#
# The prefix may come from the environment (DRIFTGLOW_WINDOWS_PREFIX) instead.
# Without one, only the toolchain's own folder is searched (the libraries'
# own builds use this file that way, before their prefix holds anything).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRIFTGLOW_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DRIFTGLOW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRIFTGLOW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRIFTGLOW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${DRIFTGLOW_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DRIFTGLOW_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT DRIFTGLOW_WINDOWS_PREFIX AND DEFINED ENV{DRIFTGLOW_WINDOWS_PREFIX})
  set(DRIFTGLOW_WINDOWS_PREFIX "$ENV{DRIFTGLOW_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again and see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRIFTGLOW_WINDOWS_PREFIX)

# Headers and libraries come only from the cache's prefix and the toolchain's
# folder (zlib from libz-mingw-w64-dev lives there); programs that run during
# the build (nasm, pkg-config, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DRIFTGLOW_MINGW_TRIPLET})
if(DRIFTGLOW_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${DRIFTGLOW_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows .pc files: the host's own (/usr/lib/.../pkgconfig)
# would hand Linux libraries to the link. The .pc files hold absolute paths into
# the prefix, so no sysroot is set.
set(ENV{PKG_CONFIG_LIBDIR} "${DRIFTGLOW_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${DRIFTGLOW_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Tests run under Wine, with the prefix's bin/ on Wine's search path: it holds the
# libraries' DLLs and the toolchain's runtime DLLs that scripts/windows.sh copies
# beside them (libstdc++-6, libgcc_s_seh-1, libwinpthread-1, zlib1). Wine sees
# the host's root as drive Z:.
find_program(DRIFTGLOW_WINE NAMES wine wine64)
if(DRIFTGLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all "${DRIFTGLOW_WINE}")
  if(DRIFTGLOW_WINDOWS_PREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPATH=Z:${DRIFTGLOW_WINDOWS_PREFIX}/bin" WINEDEBUG=-all "${DRIFTGLOW_WINE}")
  endif()
endif()
