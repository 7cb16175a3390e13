/*
 * Runs the openssl command-line tool on temporary files to give tests an independent AES-256-ECB
 * encryption and decryption, and strips the fixed JSON envelope around a Base64 value. Each call
 * writes its input to a fresh temporary folder and runs openssl enc with the key given as hex. It
 * then reads the output file back and trims trailing newlines. Under Windows the command runs as a
 * Linux program with Unix paths; elsewhere it runs through the shell with its error output
 * discarded.
 */
#include "support/openssl_ref.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/test_env.h"
#ifdef _WIN32
#include <sstream>
#include <vector>

#include "support/child_process.h"
#endif

namespace opensslref {
namespace {

std::string run(const std::string& args, const std::string& input) {
    testenv::TempDir dir;
    const std::string in = dir.str() + "/in", out = dir.str() + "/out";
    // Binary mode keeps newline translation from changing the bytes openssl reads.
    std::ofstream(in, std::ios::binary) << input;
#ifdef _WIN32
    // The Linux command, under Wine: its arguments one by one, paths as Unix
    // ones.
    std::vector<std::string> argv = {"/usr/bin/openssl", "enc", "-aes-256-ecb", "-nosalt"};
    std::istringstream words(args);
    // The flags are split on whitespace into separate arguments, since no shell parses them here.
    for (std::string w; words >> w;) argv.push_back(w);
    argv.insert(argv.end(), {"-in", testenv::unix_path(in), "-out", testenv::unix_path(out)});
    const int status =
        testenv::reap_child(testenv::spawn_child(argv, {}, {}), std::chrono::minutes(2));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl enc failed: " + args);
#else
    const std::string cmd =
        "openssl enc -aes-256-ecb -nosalt " + args + " -in " + in + " -out " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("openssl enc failed: " + args);
#endif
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
    // The envelope must match these bytes exactly, CRLF line ends and the one space of indentation
    // included; the value between the quotes is returned untouched.
    const std::string prefix = "{\r\n \"value\": \"", suffix = "\"\r\n}";
    // The size check comes first so the suffix comparison never starts before the beginning of the
    // string.
    if (envelope.size() < prefix.size() + suffix.size() || envelope.rfind(prefix, 0) != 0 ||
        envelope.compare(envelope.size() - suffix.size(), suffix.size(), suffix) != 0) {
        throw std::runtime_error("not an envelope: " + envelope);
    }
    return envelope.substr(prefix.size(), envelope.size() - prefix.size() - suffix.size());
}

}  // namespace opensslref
