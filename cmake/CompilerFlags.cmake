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

# Debian's hardening flags for every optimised Linux build (the package is one):
# stack protector, _FORTIFY_SOURCE, format-string checks, full RELRO with
# immediate binding, as dpkg-buildflags gives them with hardening=+all. The
# optimisation and debug flags stay the build type's. Debug and sanitizer
# builds go without: _FORTIFY_SOURCE needs optimisation and hides calls from
# AddressSanitizer.
option(PELMORA_HARDENING "Build optimised Linux builds with Debian's hardening flags" ON)
find_program(PELMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(PELMORA_HARDENING AND NOT WIN32 AND NOT PELMORA_SANITIZE AND PELMORA_DPKG_BUILDFLAGS)
  set(_hardening_compile "")
  foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${PELMORA_DPKG_BUILDFLAGS} --get ${_kind}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^-(O[0-9sgz]?|g[0-9]?|ffile-prefix-map=.*)$")
    if(_kind STREQUAL LDFLAGS)
      target_link_options(pelmora_flags INTERFACE "$<$<NOT:$<CONFIG:Debug>>:${_flags}>")
    else()
      list(APPEND _hardening_compile ${_flags})
    endif()
  endforeach()
  target_compile_options(pelmora_flags INTERFACE "$<$<NOT:$<CONFIG:Debug>>:${_hardening_compile}>")
endif()
