#pragma once

#include <cstdint>
#include <string>

// One request to the platform, as a builder fills it and the transport sends it.
class CONNECTION_OBJECT {
  public:
    CONNECTION_OBJECT() { Reset(); }

    std::uint16_t port = 443;
    std::uint32_t flags = kSecure;
    std::string domain;         // API host
    std::string target_URL;     // request path, sent exactly as it stands
    std::string actionVERB;     // "GET" or "POST"
    std::string Accept_Types;   // the one accepted media type
    std::string Header_APIKEY;  // whole header line, no line end
    std::string CONTENT_TYPE;   // whole header line, ending in CR LF
    std::string pszAgent;       // user agent
    std::string strJSONBody;    // the body sent (the envelope)
    std::string strPlainBody;   // kept for the pending-orders trace
    std::string strEncryptedBody;

    void Reset() {
        port = 443;
        flags = kSecure;
        domain.clear();
        target_URL.clear();
        actionVERB.clear();
        Accept_Types.clear();
        Header_APIKEY.clear();
        CONTENT_TYPE.clear();
        pszAgent.clear();
        strJSONBody.clear();
        strPlainBody.clear();
        strEncryptedBody.clear();
    }

    static constexpr std::uint32_t kSecure = 0x800000;
};

// How this workstation reaches the platform (installation settings).
struct PlatformSettings {
    std::string API_HOST;
    std::uint16_t API_PORT = 443;
    std::string API_CA_FILE;  // empty: the system trust store
    std::string AES_KEY;
    // A dead server must not hold the worker for ever: connecting may take
    // this long, and a reply that stalls this long is given up.
    long connect_timeout_ms = 15000;
    long stall_timeout_ms = 30000;
    long total_timeout_ms = 300000;
    // Each exchange opens its own connection and verifies the peer; the TLS
    // session of the engine's last exchange is offered for resumption, which
    // saves the key exchange (off only to measure what it saves).
    bool resume_tls_sessions = true;

    bool aes_key_usable() const { return AES_KEY.size() == 32; }
};
