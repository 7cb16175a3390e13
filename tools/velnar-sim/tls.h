#pragma once

#include <string>

struct ssl_ctx_st;

namespace sim {

class Platform;

// Hooks the service's TLS context. Each handshake notes its connection for
// the requests that follow on it, and while the platform has the alternate
// certificate switched on, presents that certificate and resumes no earlier
// session, so every client really sees it. Empty `altCert`: no alternate.
// False, with `problem` set, when the alternate certificate or key is unusable.
bool install_tls_hooks(ssl_ctx_st* ctx, Platform& platform, const std::string& altCert,
                       const std::string& altKey, std::string& problem);

// About the connection the calling worker thread serves, whose peer port is
// `remotePort`; both are false when it cannot be told which one that is.
// Whether its handshake resumed an earlier TLS session:
bool connection_resumed(int remotePort);
// Resets it (TCP RST) once what was written so far has reached the peer. The
// descriptor stays open for its owner, the server library, to close.
bool reset_connection(int remotePort);

}  // namespace sim
