#pragma once

#include <string>

// The request envelope's cipher: AES-256-ECB with PKCS#7 padding, Base64
// without line breaks. ECB is weak, but it is what the platform speaks.
class AES_CLASS {
  public:
    // Base64 of the ciphertext of plainText under key. A key that is not
    // 32 bytes gives an empty text (start-up refuses such a key).
    std::string Do_Rijndael_Encryption(std::string key, std::string plainText) const;

    // The envelope around a Base64 text: {CR LF space "value": "<b64>" CR LF }.
    static std::string wrap(const std::string& base64);
};
