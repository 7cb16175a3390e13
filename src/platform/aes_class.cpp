/*
 * Encrypts a request body with AES-256 in ECB mode through OpenSSL's EVP interface and encodes the
 * ciphertext as one-line Base64, which wrap then places in the JSON envelope sent to the platform.
 */
#include "platform/aes_class.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

std::string AES_CLASS::Do_Rijndael_Encryption(std::string key, std::string plainText) const {
    if (key.size() != 32)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, k, nullptr) != 1)
        return {};
    // PKCS#7 padding adds 1 to 16 bytes, so plaintext size plus 16 always holds the output; a
    // 16-byte text becomes 32 bytes.
    std::vector<unsigned char> cipher(plainText.size() + 16);
    int n1 = 0, n2 = 0;
    if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &n1,
                          reinterpret_cast<const unsigned char*>(plainText.data()),
                          static_cast<int>(plainText.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n1, &n2) != 1) {
        return {};
    }
    const int cipher_len = n1 + n2;
    // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a terminating NUL: 32 cipher
    // bytes need 44 characters in 45 bytes, and the resize then drops the NUL.
    std::string b64(4 * ((cipher_len + 2) / 3) + 1, '\0');
    const int b64_len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), cipher.data(), cipher_len);
    b64.resize(b64_len);
    return b64;
}

std::string AES_CLASS::wrap(const std::string& base64) {
    return "{\r\n \"value\": \"" + base64 + "\"\r\n}";
}
