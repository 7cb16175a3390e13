/*
 * Checks the AES_CLASS envelope. The base64 from Do_Rijndael_Encryption must equal an independent
 * OpenSSL reference for several plaintexts, decrypt back to the plaintext, stay on one line and
 * have the padded length. Keys of other lengths must give an empty string, and wrap must frame the
 * base64 with exact CR LF bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/aes_class.h"
#include "support/openssl_ref.h"

namespace {

const std::string kKey = "K7mQ2xV9pL4sT8wZ1nB6cR3yH5jD0fGa";

TEST(Envelope, CiphertextMatchesTheOpensslCommand) {
    const AES_CLASS aes;
    const std::string texts[] = {
        "",
        "exactly 16 bytes",
        "{ \"storeIds\": [123],  \"offset\":0 , \"limit\":20}",
        std::string(100, 'x'),
        "Türkçe ığüşöç \xFE\xF0",
    };
    for (const std::string& plain : texts) {
        SCOPED_TRACE(plain);
        const std::string b64 = aes.Do_Rijndael_Encryption(kKey, plain);
        EXPECT_EQ(b64, opensslref::encrypt_b64(kKey, plain));
        // Padding always adds at least one byte, up to a whole block. Worked numbers: 0 bytes pad
        // to 16, giving 4*((16+2)/3) = 24 characters; 100 bytes pad to 112, giving 152.
        EXPECT_EQ(b64.size(), 4 * ((16 * (plain.size() / 16 + 1) + 2) / 3));
        EXPECT_EQ(b64.find('\n'), std::string::npos);
        EXPECT_EQ(opensslref::decrypt_b64(kKey, b64), plain);
    }
    EXPECT_EQ(aes.Do_Rijndael_Encryption(kKey, "").size(), 24u);
    EXPECT_EQ(aes.Do_Rijndael_Encryption(kKey, "").substr(22), "==");
    EXPECT_EQ(aes.Do_Rijndael_Encryption(kKey, "exactly 16 bytes").size(), 44u);
}

TEST(Envelope, WrongKeyLengthsEncryptNothing) {
    const AES_CLASS aes;
    for (const std::string& key :
         std::vector<std::string>{"", "short", std::string(16, 'k'), std::string(33, 'k')}) {
        // Lengths 0, 5, 16 and 33 all yield an empty string, while kKey has 32 characters.
        EXPECT_EQ(aes.Do_Rijndael_Encryption(key, "{}"), "") << key.size();
    }
}

TEST(Envelope, BytesAroundTheBase64AreExact) {
    const std::string env = AES_CLASS::wrap("QUJD");
    EXPECT_EQ(env, "{\r\n \"value\": \"QUJD\"\r\n}");
    EXPECT_EQ(env.substr(0, 5), "\x7B\x0D\x0A\x20\x22");
    EXPECT_EQ(env.substr(env.size() - 4), "\x22\x0D\x0A\x7D");
    EXPECT_EQ(opensslref::unwrap(env), "QUJD");
}

}  // namespace
