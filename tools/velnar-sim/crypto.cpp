/*
 * Decodes and decrypts the platform's request envelope. open_envelope parses the JSON body,
 * requires its single string member "value", passes that to the strict base64_decode and then to
 * aes256_ecb_decrypt, and returns the first failure as a Decrypted with its error text. valid_utf8
 * is a separate check for decoded text that rejects overlong, surrogate and out-of-range
 * sequences.
 */
#include "crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace sim {

namespace {

// Only the 64 data characters pass here; '=' is dealt with apart, as trailing padding.
bool is_b64_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    // Empty input is refused rather than decoded to an empty string, and the length must be whole
    // 4-character groups.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    // Padding is one or two '=' at the very end; an '=' anywhere earlier fails the alphabet check
    // in the loop below.
    if (text.back() == '=')
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - pad; ++i)
        if (!is_b64_char(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    // EVP_DecodeBlock would skip blanks and ignore stray '='; the checks above
    // leave it only well-formed input.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts every group as 3 bytes, padding included, so the pad count is taken
    // off: one group ending in "=" gives n = 3 and a 2-byte result.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

Decrypted aes256_ecb_decrypt(std::string_view key, std::string_view cipher) {
    Decrypted r;
    if (key.size() != 32) {
        r.error = "AES key is not 32 bytes";
        return r;
    }
    if (cipher.empty() || cipher.size() % 16 != 0) {
        r.error = "ciphertext length " + std::to_string(cipher.size()) +
                  " is not a positive multiple of 16";
        return r;
    }
    // The unique_ptr frees the context on every return, the error returns included.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1) {
        r.error = "cipher set-up failed";
        return r;
    }
    // One block of spare room beyond the ciphertext is kept for the EVP calls; the resize below
    // cuts the buffer to the real plaintext length once the padding is stripped.
    std::string out(cipher.size() + 16, '\0');
    int len = 0;
    int tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + len, &tail) != 1) {
        r.error = "bad PKCS#7 padding (wrong key or damaged ciphertext)";
        return r;
    }
    out.resize(static_cast<std::size_t>(len + tail));
    r.ok = true;
    r.plain = std::move(out);
    return r;
}

Decrypted open_envelope(std::string_view key, std::string_view body) {
    Decrypted r;
    if (body.empty()) {
        r.error = "empty body";
        return r;
    }
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded()) {
        r.error = "body is not JSON";
        return r;
    }
    // A second member, even an unrelated one, makes the body fail here.
    if (!doc.is_object() || doc.size() != 1 || !doc.contains("value") ||
        !doc["value"].is_string()) {
        r.error = "body is not an envelope with one string member \"value\"";
        return r;
    }
    const auto cipher = base64_decode(doc["value"].get_ref<const std::string&>());
    if (!cipher) {
        r.error = "\"value\" is not strict Base64";
        return r;
    }
    return aes256_ecb_decrypt(key, *cipher);
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned cp = 0;
        // An ASCII byte stands alone; a lead byte sets n, the count of continuation bytes, and the
        // payload bits that start cp.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the text fails here.
            if (i + k >= s.size())
                return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Worked: bytes C3 A9 give cp = 0xE9 and pass; C0 80 give n = 1 and cp = 0, under
            // 0x80, so that overlong form is rejected below.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace sim
