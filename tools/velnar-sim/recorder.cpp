/*
 * Turns each API request and its Outcome into one compact JSON line appended to the record file.
 * Lines are built and written under a mutex, so concurrent worker threads never interleave them
 * and the sequence numbers follow file order. Byte fields that are not valid UTF-8 go out as
 * lowercase hex, either under a separate "Hex" name or in place of the text. Nothing is written
 * until open has been given a non-empty path.
 */
#include "recorder.h"

#include <strings.h>

#include <nlohmann/json.hpp>

#include "crypto.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5". An empty input gives an
// empty string.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Text that is UTF-8 goes in as a string, anything else as exact hex under
// the name with "Hex" appended: JSON strings cannot carry stray bytes.
void put_bytes(Json& line, const char* name, const std::string& bytes) {
    if (valid_utf8(bytes))
        line[name] = bytes;
    else
        line[std::string(name) + "Hex"] = hex(bytes);
}

// For fields whose name stays fixed: the hex takes the text's place under the same name.
std::string printable(const std::string& s) {
    return valid_utf8(s) ? s : hex(s);
}

}  // namespace

Recorder::~Recorder() {
    if (file_)
        std::fclose(file_);
}

bool Recorder::open(const std::string& path) {
    if (path.empty())
        return true;
    // Append mode keeps the lines of earlier runs; binary mode writes each byte as given.
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

void Recorder::write(const HttpRequest& req, const Outcome& out) {
    if (!file_)
        return;
    Json headers = Json::array();
    for (const auto& [name, value] : req.headers) {
        // Names compare case-insensitively, so any spelling of the key header is masked. The
        // header list is built before the lock is taken.
        const bool key = strcasecmp(name.c_str(), "XApiKey") == 0;
        headers.push_back(Json::array({printable(name), key ? "********" : printable(value)}));
    }
    std::lock_guard lock(mutex_);
    Json line;
    // Incremented under the lock, so the first line of a process gets 1 and each later line the
    // next number.
    line["seq"] = ++seq_;
    line["verb"] = printable(req.verb);
    put_bytes(line, "target", req.target);
    put_bytes(line, "path", req.path);
    line["version"] = printable(req.version);
    line["remotePort"] = req.remotePort;
    line["headers"] = headers;
    put_bytes(line, "body", req.body);
    // keyStore is always present, null when no store's key matched; the other optional fields are
    // left out when unset.
    line["keyStore"] = out.keyStore ? Json(*out.keyStore) : Json(nullptr);
    if (out.plain)
        put_bytes(line, "plain", *out.plain);
    if (out.decryptError)
        line["decryptError"] = *out.decryptError;
    line["injected"] = out.injected;
    line["status"] = out.status;
    if (out.servedStatus)
        line["servedStatus"] = *out.servedStatus;
    if (out.cut)
        line["cut"] = *out.cut;
    line["tlsResumed"] = out.tlsResumed;
    // No indentation keeps each record on one line; passing false writes non-ASCII UTF-8
    // unescaped.
    const std::string text = line.dump(-1, ' ', false) + "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

}  // namespace sim
