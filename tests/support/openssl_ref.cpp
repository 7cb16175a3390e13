#include "support/openssl_ref.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/test_env.h"

namespace opensslref {
namespace {

std::string run(const std::string& args, const std::string& input) {
    testenv::TempDir dir;
    const std::string in = dir.str() + "/in", out = dir.str() + "/out";
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd =
        "openssl enc -aes-256-ecb -nosalt " + args + " -in " + in + " -out " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("openssl enc failed: " + args);
    std::string result = testenv::read_file(out);
    while (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
}

}  // namespace

std::string encrypt_b64(const std::string& key, const std::string& plain) {
    return run("-e -base64 -A -K " + testenv::hex(key), plain);
}

std::string decrypt_b64(const std::string& key, const std::string& b64) {
    return run("-d -base64 -A -K " + testenv::hex(key), b64 + "\n");
}

std::string unwrap(const std::string& envelope) {
    const std::string prefix = "{\r\n \"value\": \"", suffix = "\"\r\n}";
    if (envelope.size() < prefix.size() + suffix.size() || envelope.rfind(prefix, 0) != 0 ||
        envelope.compare(envelope.size() - suffix.size(), suffix.size(), suffix) != 0) {
        throw std::runtime_error("not an envelope: " + envelope);
    }
    return envelope.substr(prefix.size(), envelope.size() - prefix.size() - suffix.size());
}

}  // namespace opensslref
