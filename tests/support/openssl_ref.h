#pragma once

#include <string>

// The openssl command as an independent reference for the request envelope.
namespace opensslref {

// Base64 (one line) of AES-256-ECB with PKCS#7 over plain, under a 32-byte key.
std::string encrypt_b64(const std::string& key, const std::string& plain);

// The plain text of a Base64 ciphertext; throws when it does not decrypt.
std::string decrypt_b64(const std::string& key, const std::string& b64);

// The Base64 text inside an envelope, or throws when the bytes are not one.
std::string unwrap(const std::string& envelope);

}  // namespace opensslref
