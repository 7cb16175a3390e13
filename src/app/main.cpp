#include <curl/curl.h>

#include <string>

#include "app/startup.h"

int main(int argc, char** argv) {
    // First of all: libcurl's global set-up is not thread-safe, and Qt and the
    // database driver start threads of their own.
    const CURLcode curl = curl_global_init(CURL_GLOBAL_DEFAULT);
    return run_bridge(argc, argv, curl == CURLE_OK ? std::string() : curl_easy_strerror(curl));
}
