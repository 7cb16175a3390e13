# Every external package the project uses is found here and nowhere else.
find_package(Threads REQUIRED)
if(WIN32)
  # Built static for Windows (scripts/windows.sh): it needs the system's
  # socket, GDI and crypto libraries beside it.
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()
find_package(OpenSSL REQUIRED)
if(WIN32)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 gdi32 crypt32)
endif()
find_package(CURL REQUIRED)
if(WIN32)
  # The Windows build (cmake/mingw-w64-x86_64.cmake) does without Qt
  # Multimedia and CUPS: the system plays the sound and owns the printers.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
else()
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Multimedia)
  # cupsLastError(): the one place a queue that rejects jobs shows it. Debian has no cups.pc.
  find_package(Cups REQUIRED)
endif()

# Connector/C++ 1.1 ships neither a CMake nor a pkg-config file.
find_path(MYSQLCPPCONN_INCLUDE_DIR cppconn/driver.h REQUIRED)
find_library(MYSQLCPPCONN_LIBRARY mysqlcppconn REQUIRED)
add_library(mysqlcppconn::mysqlcppconn UNKNOWN IMPORTED)
set_target_properties(mysqlcppconn::mysqlcppconn PROPERTIES
  IMPORTED_LOCATION "${MYSQLCPPCONN_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${MYSQLCPPCONN_INCLUDE_DIR}")

if(PELMORA_BUILD_SIM)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian builds cpp-httplib as a library (with OpenSSL support), not header-only.
  find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  add_library(httplib::httplib UNKNOWN IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES
    IMPORTED_LOCATION "${HTTPLIB_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${HTTPLIB_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT)
  find_package(nlohmann_json 3 REQUIRED)
endif()

if(PELMORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  include(GoogleTest)
endif()

if(PELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
endif()
