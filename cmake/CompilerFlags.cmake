# One interface target carries the language level, warnings and Qt defines
# for every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# A compiler cache when there is one: a fresh clone then builds in the time
# of its links (scripts/test.sh sets CCACHE_BASEDIR so clones share entries).
find_program(PELMORA_CCACHE ccache)
if(PELMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PELMORA_CCACHE})
endif()

add_library(pelmora_flags INTERFACE)
target_compile_features(pelmora_flags INTERFACE cxx_std_20)
target_compile_options(pelmora_flags INTERFACE -Wall -Wextra)
target_compile_definitions(pelmora_flags INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_CAST_FROM_ASCII)
if(MINGW)
  # localtime_r and friends from the MinGW runtime's headers; objects of
  # the larger test files pass the COFF section limit without -mbig-obj.
  target_compile_definitions(pelmora_flags INTERFACE _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  target_compile_options(pelmora_flags INTERFACE -Wa,-mbig-obj)
endif()

# Optional sanitizer build: -DPELMORA_SANITIZE=address,undefined or thread
set(PELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(PELMORA_SANITIZE)
  target_compile_options(pelmora_flags INTERFACE -fsanitize=${PELMORA_SANITIZE} -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(pelmora_flags INTERFACE -fsanitize=${PELMORA_SANITIZE})
endif()
