#include "os/tls_trust.h"

#include <curl/curl.h>

namespace os {

void add_system_trust(void* curl_handle) {
    // OpenSSL knows no Windows store of its own: libcurl copies the store's
    // roots in, and a CA file set beside them is read as well.
    curl_easy_setopt(static_cast<CURL*>(curl_handle), CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

}  // namespace os
