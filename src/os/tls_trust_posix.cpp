#include "os/tls_trust.h"

namespace os {

// libcurl reads the distribution's bundle unless a CA file replaces it.
void add_system_trust(void*) {}

}  // namespace os
