/*
 * Starts the simulated HTTPS service as a child process for a test, learns its port from the first
 * line it prints, and drives it through control requests under /__sim/ sent with libcurl. The
 * scenario and a random 32-character AES key go into private files in the object's temporary
 * folder. The service is started with those files, the certificates, a record-file path and any
 * extra arguments. It appends each request it receives to the record file as one JSON line, which
 * requests() parses back. The certificate set is made once per test program by a script, and the
 * settings helpers give the host, port, CA file and key to the code under test.
 */
#include "support/sim_server.h"
#include "support/child_process.h"
#include "support/test_db.h"

#include <curl/curl.h>
#include <strings.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace testsim {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Outer bounds only: each waits for its event and ends at once when it
// comes. A slow, busy machine must never reach them.
constexpr auto kStartLimit = std::chrono::minutes(2);
// Three minutes, so that the longest wait a control asks of the service (one minute) ends well
// before curl gives up.
constexpr long kControlLimitMs = 3 * 60 * 1000;

std::string random_key() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    // 0 to 61 covers all 62 characters of the alphabet and never reaches the terminating null.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string key;
    // Every character is drawn from random_device, so each server gets its own key.
    for (int i = 0; i < 32; ++i) key.push_back(alphabet[pick(rd)]);
    return key;
}

#ifdef _WIN32
// The folder is the test's own; Windows has no mode bits to set.
void write_private(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << bytes) || !out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// The service and the scripts are Linux programs: they get Unix paths.
std::string for_child(const std::filesystem::path& path) {
    return testenv::unix_path(path);
}
#else
std::string for_child(const std::filesystem::path& path) {
    return path.string();
}

void write_private(const std::filesystem::path& path, const std::string& bytes) {
    // Mode 0600 applies when the file is created, leaving the scenario and key readable by the
    // owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string());
    // One write call must take every byte; a short write counts as failure and is not retried.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}
#endif

std::string from_hex(const std::string& hex) {
    std::string out;
    // Two hex digits make one byte, e.g. "0aff" gives bytes 10 and 255; a lone last digit is left
    // out.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A text the record keeps as a string, or as hex under <name>Hex.
std::optional<std::string> bytes(const Json& line, const std::string& name) {
    // A plain string value is used first, then the hex field decoded; with neither the result is
    // nullopt.
    if (line.contains(name) && line[name].is_string())
        return line[name].get<std::string>();
    if (line.contains(name + "Hex"))
        return from_hex(line[name + "Hex"].get<std::string>());
    return std::nullopt;
}

size_t collect(char* data, size_t size, size_t n, void* out) {
    // The libcurl write callback appends each chunk and reports all of it taken, since returning
    // less makes curl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

const Certificates& certificates() {
    // Function-local statics: the folder and its certificates are made on first use and shared by
    // every server in the program.
    static const testenv::TempDir dir;  // removed when the test program ends
    static const Certificates certs = [] {
        const std::vector<std::string> args = {PELMORA_SIM_CERT_SCRIPT, for_child(dir.path())};
        const int status =
            testenv::reap_child(testenv::spawn_child(args, {}, {}), std::chrono::minutes(5));
        // A nonzero exit or a signal throws; because the static's initializer threw, the next call
        // runs the script again.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("sim-cert.sh failed");
        const std::string d = dir.str();
        return Certificates{d + "/ca.pem", d + "/server.pem", d + "/server.key", d + "/wrong.pem",
                            d + "/wrong.key"};
    }();
    return certs;
}

std::vector<std::string> RecordedRequest::header(const std::string& name) const {
    std::vector<std::string> values;
    // Names match regardless of case, as HTTP header names do; a repeated header yields several
    // values in recorded order.
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            values.push_back(v);
    return values;
}

SimServer::SimServer(const std::string& scenarioJson) : SimServer(scenarioJson, Options{}) {}

SimServer::SimServer(const std::string& scenarioJson, Options options)
    : scenario_(scenarioJson), aesKey_(random_key()) {
    // curl_global_init runs once per program, on the first server; a failure is remembered and
    // makes every later construction throw.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!curlReady)
        throw std::runtime_error("curl_global_init failed");
    const Certificates& certs = certificates();

    const auto scenarioPath = dir_.path() / "scenario.json";
    const auto keyPath = dir_.path() / "aes.key";
    write_private(scenarioPath, scenario_);
    // Both files are on disk before the service starts, since it reads them from these paths.
    write_private(keyPath, aesKey_);

    // Port 0 lets the service choose a free port, reported in its first line. With
    // wrongNameCertificate the two certificate pairs swap places, so the service starts on the
    // wrong-name pair and the usual pair becomes the alternate.
    std::vector<std::string> args = {
        VELNAR_SIM_EXE,
        "--port",
        "0",
        "--bind",
        host_,
        "--cert",
        for_child(options.wrongNameCertificate ? certs.wrongCert : certs.serverCert),
        "--key",
        for_child(options.wrongNameCertificate ? certs.wrongKey : certs.serverKey),
        "--alt-cert",
        for_child(options.wrongNameCertificate ? certs.serverCert : certs.wrongCert),
        "--alt-key",
        for_child(options.wrongNameCertificate ? certs.serverKey : certs.wrongKey),
        "--scenario",
        for_child(scenarioPath),
        "--record",
        for_child(recordFile()),
        "--aes-key-file",
        for_child(keyPath),
    };
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
#ifdef _WIN32
    // The files a test names in its own options, as the service sees them.
    for (std::size_t i = args.size() - options.extraArgs.size(); i + 1 < args.size(); ++i)
        if (args[i] == "--state-file" || args[i] == "--port-file") {
            // Only the values that follow --state-file and --port-file among the test's own
            // arguments are converted; ++i skips the value just converted.
            args[i + 1] = for_child(args[i + 1]);
            ++i;
        }
    // Wine passes no pipe to a Linux program: its output goes to a file,
    // watched until the line is complete or the service has ended.
    const auto stdoutPath = dir_.path() / "stdout.txt";
    {
        testenv::ChildIo io;
        io.stdoutPath = stdoutPath.string();
        pid_ = testenv::spawn_child(args, {}, io);
    }
    std::string line;
    // This handle signals when the child ends, so the wait below wakes on exit as well as on a
    // change in the folder.
    const int ended = testenv::process_end_fd(pid_);
    // The predicate rereads the whole output file each time; the wait ends once a full line is
    // there or the service has exited.
    const bool timedOut = !testenv::wait_for_change(
        dir_.path(),
        [&] {
            line = testenv::read_file(stdoutPath);
            return line.find('\n') != std::string::npos || testenv::child_ended(pid_);
        },
        kStartLimit, ended);
    testenv::close_process_end(ended);
    // Only the first line, newline included, is kept, so later output cannot disturb the prefix
    // check.
    line = line.substr(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
#else
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // If spawning throws, both pipe ends are closed before the exception propagates, so neither
    // descriptor stays open.
    try {
        testenv::ChildIo io;
        io.stdoutFd = out[1];
        pid_ = testenv::spawn_child(args, {}, io);
    } catch (...) {
        ::close(out[0]);
        ::close(out[1]);
        throw;
    }
    ::close(out[1]);
    // The parent's write end was closed just above, so read returns 0 once the child exits instead
    // of blocking on a pipe the parent still holds.
    stdoutFd_ = out[0];

    // The one line it prints once it accepts connections.
    std::string line;
    const auto deadline = Clock::now() + kStartLimit;
    // Reading continues until a newline arrives, the child closes its output, or two minutes pass;
    // poll wakes every second so the deadline is checked.
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        if (n <= 0)
            break;  // it ended; its own message went to standard error
        line.append(buf, static_cast<size_t>(n));
    }
    // Timing out is judged by the clock, so an early exit is reported as a failed start, not as a
    // timeout.
    const bool timedOut = Clock::now() >= deadline;
#endif
    const std::string prefix = "listening on " + host_ + ":";
    // The line must begin "listening on ", then the bind host and a colon; e.g. "listening on
    // H:43211" for host H gives port 43211.
    if (line.rfind(prefix, 0) != 0) {
        // The child is ended and reaped before throwing, because the destructor does not run for
        // an object whose constructor threw.
        stop();
        throw std::runtime_error(
            timedOut
                ? "velnar-sim did not say it listens within " +
                      std::to_string(std::chrono::seconds(kStartLimit).count()) + " s (printed \"" +
                      line + "\")"
                : "velnar-sim did not start (printed \"" + line + "\")");
    }
    // stoi reads the digits after the colon and stops at the newline.
    port_ = std::stoi(line.substr(prefix.size()));
}

SimServer::~SimServer() {
    stop();
}

void SimServer::stop() {
    // pid_ is set to -1 after reaping, so a second stop(), such as the destructor's after an
    // explicit one, does nothing.
    if (pid_ > 0) {
#ifdef _WIN32
        testenv::stop_child(pid_);
#else
        ::kill(pid_, SIGTERM);
#endif
        // It stops at once unless the machine is very busy; then a kill.
        testenv::reap_child(pid_, std::chrono::minutes(1));
        pid_ = -1;
    }
#ifndef _WIN32
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
#endif
}

std::string SimServer::scenario_file(const std::filesystem::path& path) {
    // Checked first, so the error names the missing scenario path.
    if (!std::filesystem::exists(path))
        throw std::runtime_error("no scenario " + path.string());
    return testenv::read_file(path);
}

std::string SimServer::sample_scenario() {
    return scenario_file(PELMORA_SIM_SAMPLE_SCENARIO);
}

std::string SimServer::sample_stores_sql() const {
    // The API keys come from the scenario, so this throws when the scenario lacks store 700001 or
    // 700002.
    return "SET NAMES utf8mb4;"
           "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
           "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
           "storeId,restName,domain) VALUES ('" +
           apiKey(700001) + "','s',880101,5501,700001,'Köşe Dürüm','d'),('" + apiKey(700002) +
           "','s',880202,5502,700002,'Çınaraltı Pideci','d');";
}

std::string SimServer::url() const {
    // hostName_ is the name checked on the certificate; request() maps it to host_ through
    // CURLOPT_RESOLVE.
    return "https://" + hostName_ + ":" + std::to_string(port_);
}

const std::string& SimServer::caFile() const {
    return certificates().caFile;
}

std::string SimServer::apiKey(std::int64_t storeId) const {
    // The scenario is parsed on every call; the first store with a matching storeId gives the key.
    const Json doc = Json::parse(scenario_);
    for (const auto& s : doc.at("stores"))
        if (s.at("storeId").get<std::int64_t>() == storeId)
            return s.at("apiKey").get<std::string>();
    throw std::runtime_error("no store " + std::to_string(storeId) + " in the scenario");
}

std::vector<RecordedRequest> SimServer::requests() const {
    // The file is read from its start on each call, so the result holds every request recorded so
    // far, oldest first.
    std::ifstream in(recordFile(), std::ios::binary);
    std::vector<RecordedRequest> out;
    std::string text;
    while (std::getline(in, text)) {
        const Json line = Json::parse(text);
        RecordedRequest r;
        r.seq = line.at("seq").get<long>();
        r.verb = line.at("verb").get<std::string>();
        // target, path and body become empty when absent, while plain stays nullopt, so a missing
        // decryption is told apart from an empty one.
        r.target = bytes(line, "target").value_or("");
        r.path = bytes(line, "path").value_or("");
        r.version = line.at("version").get<std::string>();
        r.remotePort = line.at("remotePort").get<int>();
        for (const auto& h : line.at("headers"))
            r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        r.body = bytes(line, "body").value_or("");
        // keyStore must be present; a null value leaves the field unset.
        if (!line.at("keyStore").is_null())
            r.keyStore = line.at("keyStore").get<std::int64_t>();
        r.plain = bytes(line, "plain");
        if (line.contains("decryptError"))
            r.decryptError = line.at("decryptError").get<std::string>();
        r.injected = line.at("injected").get<bool>();
        r.status = line.at("status").get<int>();
        // servedStatus, cut and tlsResumed may be absent; tlsResumed then counts as false.
        if (line.contains("servedStatus"))
            r.servedStatus = line.at("servedStatus").get<int>();
        if (line.contains("cut"))
            r.cut = line.at("cut").get<long>();
        r.tlsResumed = line.value("tlsResumed", false);
        out.push_back(std::move(r));
    }
    return out;
}

Reply SimServer::request(const std::string& verb, const std::string& target,
                         const std::vector<std::string>& headerLines, const std::string& body,
                         long timeoutMs, void* curlShare, bool checkName) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* headers = nullptr;
    for (const auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
    // "Expect:" with no value stops curl from sending Expect: 100-continue and pausing before a
    // POST body.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    // localhost pinned to the address served, so the name on the certificate
    // is checked without asking a resolver.
    const std::string pin = hostName_ + ":" + std::to_string(port_) + ":" + host_;
    // The entry reads name:port:address, e.g. "N:8443:H", so curl connects to H while checking the
    // certificate against N.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(
        curl_slist_append(nullptr, pin.c_str()), &curl_slist_free_all);

    Reply reply;
    CURL* c = curl.get();
    const std::string base = url() + "/";
    curl_easy_setopt(c, CURLOPT_URL, base.c_str());
    // The URL only fixes host and port; REQUEST_TARGET sends target as the request line's target
    // verbatim, so it reaches the service without curl normalizing it.
    curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile().c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 checks the certificate's name; 0 still checks the chain through VERIFYPEER but accepts any
    // name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, checkName ? 2L : 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Passing a share handle lets requests share whatever data that handle was set up to hold,
    // such as TLS sessions.
    if (curlShare)
        curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(curlShare));
    // "*" keeps proxy settings in the environment from routing this loopback traffic elsewhere.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // The same limit bounds both connecting and the whole transfer.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (verb == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // An explicit size sends every byte of body, zero bytes included; verbs other than GET and
        // POST reuse this and only rename the method.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (verb != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    // Failures come back in curlCode rather than as exceptions; curl reports status 0 when no
    // response arrived.
    reply.curlCode = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::string SimServer::controlReply(const std::string& verb, const std::string& what,
                                    const std::string& body) const {
    // The controls check the chain but not the name: they must get through
    // while the alternate certificate, of another name, is on.
    const Reply r = request(verb, "/__sim/" + what, {"Content-Type: application/json"}, body,
                            kControlLimitMs, nullptr, false);
    // A timeout gets its own message naming the pid and port, since the service itself stopped
    // answering a control.
    if (r.curlCode == CURLE_OPERATION_TIMEDOUT)
        throw std::runtime_error("control " + what + ": velnar-sim (pid " + std::to_string(pid_) +
                                 ", port " + std::to_string(port_) + ") gave no answer within " +
                                 std::to_string(kControlLimitMs / 1000) +
                                 " s; it is stuck or gone (curl 28)");
    // Any other transfer error, or any status but 200, throws with status, body and curl code; the
    // body is returned only on 200.
    if (r.curlCode != CURLE_OK || r.status != 200)
        throw std::runtime_error("control " + what + " failed: " + std::to_string(r.status) + " " +
                                 r.body + " (curl " + std::to_string(r.curlCode) + ")");
    return r.body;
}

void SimServer::control(const std::string& verb, const std::string& what,
                        const std::string& body) const {
    controlReply(verb, what, body);
}

void SimServer::add_order(std::int64_t storeId, const std::string& orderJson,
                          const std::string& status) {
    Json body{{"storeId", storeId}, {"json", orderJson}};
    // An empty status is left out of the request.
    if (!status.empty())
        body["status"] = status;
    control("POST", "orders", body.dump());
}

namespace {
std::string to_hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}
}  // namespace

void SimServer::add_order_bytes(std::int64_t storeId, std::int64_t orderId,
                                const std::string& bytes) {
    // The order goes as hex, so bytes that are not valid UTF-8, which nlohmann::json refuses to
    // dump, still reach the service.
    control("POST", "orders",
            Json{{"storeId", storeId}, {"id", orderId}, {"jsonHex", to_hex(bytes)}}.dump());
}

void SimServer::set_order_status(std::int64_t orderId, const std::string& status) {
    control("POST", "orders/status", Json{{"id", orderId}, {"status", status}}.dump());
}

void SimServer::fail_next(int count, int status, const std::optional<std::string>& body,
                          const std::string& route, bool serveFirst) {
    Json j{{"count", count}, {"status", status}};
    if (!route.empty())
        j["route"] = route;
    if (serveFirst)
        j["serve"] = true;
    // With no body the fault carries only count, status and the optional route and serve fields.
    if (!body) {
        control("POST", "fault", j.dump());
        return;
    }
    j["body"] = *body;
    std::string request;
    // dump throws type_error on a string that is not valid UTF-8; the body is then sent as bodyHex
    // instead.
    try {
        request = j.dump();
    } catch (const Json::type_error&) {  // no UTF-8: its bytes in hex
        j.erase("body");
        j["bodyHex"] = to_hex(*body);
        request = j.dump();
    }
    control("POST", "fault", request);
}

void SimServer::answer_next_without_acting(int count, int status, const std::string& body,
                                           const std::string& route, long repeat,
                                           std::optional<long> cutAt) {
    // repeat and cutAt go with the fixed answer; cutAt is sent only when given.
    Json j{{"count", count}, {"status", status}, {"body", body}, {"repeat", repeat}};
    if (!route.empty())
        j["route"] = route;
    if (cutAt)
        j["cutAt"] = *cutAt;
    control("POST", "fault", j.dump());
}

void SimServer::cut_next(int count, const std::string& route, std::optional<long> atByte) {
    Json j{{"count", count}, {"cut", true}};
    if (!route.empty())
        j["route"] = route;
    // The cut position is sent only when the caller names a byte.
    if (atByte)
        j["cutAt"] = *atByte;
    control("POST", "fault", j.dump());
}

void SimServer::use_alternate_certificate(bool on) {
    control("POST", "certificate", Json{{"alternate", on}}.dump());
}

void SimServer::stall_next(int count, int milliseconds, const std::string& route) {
    Json j{{"count", count}, {"stallMs", milliseconds}};
    // An empty route is left out, as with the other faults.
    if (!route.empty())
        j["route"] = route;
    control("POST", "fault", j.dump());
}

void SimServer::release_stalls() {
    // Both controls take no parameters, so an empty JSON object is sent as the body.
    control("POST", "release", "{}");
}

void SimServer::reset() {
    control("POST", "reset", "{}");
}

void SimServer::wait_fault_taken(std::chrono::milliseconds limit) const {
    // The service answers when the last request of the fault has met it;
    // each question waits at most a minute, well inside a control's limit.
    const auto until = Clock::now() + limit;
    // Each round asks the service to wait for the time left, capped at one minute; the loop ends
    // when the count is 0, or throws once the limit has passed. Example: a 150 s limit gives waits
    // of 60, 60 and 30 s.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Clamping keeps the wait at 0 once the deadline has passed, so the last question returns
        // at once.
        const Json question{{"withinMs", std::clamp<long>(left.count(), 0, 60 * 1000)}};
        const Json answer = Json::parse(controlReply("POST", "fault/taken", question.dump()));
        if (answer.at("count").get<int>() == 0)
            return;
        if (Clock::now() >= until)
            throw std::runtime_error(
                "the fault was not taken within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                " s");
    }
}

std::size_t SimServer::wait_orders(std::size_t atLeast, std::chrono::milliseconds limit) const {
    // Each question waits at most a minute, well inside a control's limit.
    const auto until = Clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const Json question{{"atLeast", atLeast},
                            {"withinMs", std::clamp<long>(left.count(), 0, 60 * 1000)}};
        const auto held = Json::parse(controlReply("POST", "orders/wait", question.dump()))
                              .at("orders")
                              .get<std::size_t>();
        // Running out of time is not an error here, unlike in wait_fault_taken: the count held so
        // far is returned for the caller to judge.
        if (held >= atLeast || Clock::now() >= until)
            return held;
    }
}

std::string SimServer::state() const {
    return controlReply("GET", "state", "");
}

os::InstallSettings SimServer::install_settings(const std::string& traceBase) const {
    // Starts from the test database settings and points the API fields at this server, with its CA
    // file and AES key.
    os::InstallSettings settings = testdb::settings();
    settings.TRACE_BASE = traceBase;
    settings.API_HOST = hostName_;
    settings.API_PORT = port_;
    settings.API_CA_FILE = caFile();
    settings.AES_KEY = aesKey_;
    return settings;
}

PlatformSettings SimServer::platform_settings() const {
    PlatformSettings p;
    p.API_HOST = hostName_;
    // port_ was read from the service's line as an int and is narrowed to the 16 bits of a TCP
    // port.
    p.API_PORT = static_cast<std::uint16_t>(port_);
    p.API_CA_FILE = caFile();
    p.AES_KEY = aesKey_;
    return p;
}

std::map<std::string, std::string> SimServer::bridge_environment() const {
    // The same four values as platform_settings, as environment strings, with the port written in
    // decimal.
    return {{"PELMORA_API_HOST", hostName_},
            {"PELMORA_API_PORT", std::to_string(port_)},
            {"PELMORA_API_CA_FILE", caFile()},
            {"PELMORA_AES_KEY", aesKey_}};
}

}  // namespace testsim
