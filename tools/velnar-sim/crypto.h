#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Standard-alphabet Base64 with '=' padding and nothing else (no line breaks,
// no blanks): anything looser is a fault in the sender we want to see.
std::optional<std::string> base64_decode(std::string_view text);

struct Decrypted {
    bool ok = false;
    std::string plain;
    std::string error;  // why it failed; never holds key material
};

// AES-256-ECB with PKCS#7 padding, as the platform's envelope uses.
Decrypted aes256_ecb_decrypt(std::string_view key, std::string_view cipher);

// Opens the envelope {"value": "<Base64>"}: exactly one member, a string.
Decrypted open_envelope(std::string_view key, std::string_view body);

bool valid_utf8(std::string_view text);

}  // namespace sim
