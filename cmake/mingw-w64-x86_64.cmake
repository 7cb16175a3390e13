# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# The posix thread model is named explicitly: Debian's default alternative
# is the win32 one, which has no std::thread/std::mutex. The libraries the
# bridge links (OpenSSL, curl, MariaDB Connector/C, Connector/C++, Qt) come
# from the prefix that scripts/windows.sh builds; pass it as
# -DPELMORA_WIN_DEPS=<prefix> (or in the environment of the same name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT PELMORA_WIN_DEPS AND DEFINED ENV{PELMORA_WIN_DEPS})
  set(PELMORA_WIN_DEPS $ENV{PELMORA_WIN_DEPS})
endif()
# try_compile projects re-read this file: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(PELMORA_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PELMORA_WIN_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${PELMORA_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test programs through Wine.
find_program(PELMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PELMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMORA_WINE})
endif()
