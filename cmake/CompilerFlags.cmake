# One interface target carries the language level, warnings and Qt defines
# for every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(pelmora_flags INTERFACE)
target_compile_features(pelmora_flags INTERFACE cxx_std_20)
target_compile_options(pelmora_flags INTERFACE -Wall -Wextra)
target_compile_definitions(pelmora_flags INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_CAST_FROM_ASCII)

# Optional sanitizer build: -DPELMORA_SANITIZE=address,undefined or thread
set(PELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(PELMORA_SANITIZE)
  target_compile_options(pelmora_flags INTERFACE -fsanitize=${PELMORA_SANITIZE} -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(pelmora_flags INTERFACE -fsanitize=${PELMORA_SANITIZE})
endif()
