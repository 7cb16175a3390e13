// velnar-sim: a stand-in for the ordering platform's REST service, serving
// HTTPS on loopback from a scenario file. See --help.
#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "generator.h"
#include "platform.h"
#include "recorder.h"
#include "scenario.h"
#include "tls.h"

namespace {

// The content type of every reply, control or API, including a cut reply's promised body.
constexpr const char* kJson = "application/json; charset=utf-8";

// Printed to stdout by --help, which exits 0. It is also appended to the messages for a missing
// value, an unknown option and missing required options, which exit 2.
constexpr const char* kUsage =
    "usage: velnar-sim --cert FILE --key FILE --scenario FILE --aes-key-file FILE\n"
    "                  [--port N] [--bind ADDRESS] [--record FILE] [--port-file FILE]\n"
    "                  [--new-orders MIN-MAX] [--seed N] [--state-file FILE]\n"
    "                  [--alt-cert FILE --alt-key FILE]\n"
    "  --port N          port to listen on; 0 (the default) picks a free one\n"
    "  --bind ADDRESS    a loopback address (127.0.0.0/8 or ::1); default 127.0.0.1\n"
    "  --cert, --key     PEM server certificate (chain) and its private key\n"
    "  --alt-cert, --alt-key  an alternate certificate (chain) and key, presented by\n"
    "                    new handshakes while the control /__sim/certificate has it\n"
    "                    on; meanwhile no earlier TLS session is resumed\n"
    "  --scenario FILE   the stores, menus and orders to serve (JSON)\n"
    "  --aes-key-file F  the 32-byte envelope key; one trailing line end is ignored\n"
    "  --record FILE     append one JSON line per API request\n"
    "  --port-file FILE  once listening, write the port to FILE (a new file, renamed in place)\n"
    "  --new-orders MIN-MAX  add a new pending order to a store with a menu every\n"
    "                    MIN to MAX seconds (e.g. 20-40), until stopped\n"
    "  --seed N          seed of the new orders' choices and of where cut replies\n"
    "                    are cut (default: from the clock)\n"
    "  --state-file FILE keep orders, statuses and stores' open flags in FILE: read\n"
    "                    at start when it exists, written whenever they change\n"
    "Prints \"listening on ADDRESS:PORT\" once it accepts connections.\n"
    "\n"
    "Controls for tests, under /__sim/ (JSON bodies, never recorded):\n"
    "  GET  /__sim/state        stores' open flags and orders' statuses\n"
    "  POST /__sim/reset        back to the scenario; faults and the alternate off\n"
    "  POST /__sim/orders       {\"storeId\", an order as in the scenario}: a new order\n"
    "  POST /__sim/orders/status {\"id\", \"status\"}\n"
    "  POST /__sim/orders/wait  {\"atLeast\", \"withinMs\"}: answers once the service\n"
    "                           holds that many orders, or after withinMs\n"
    "  POST /__sim/fault        the next \"count\" (1) API requests, of \"route\" only\n"
    "                           when given, wait \"stallMs\", then:\n"
    "      \"status\" (+\"body\")    answer so instead, changing nothing (\"bodyHex\":\n"
    "                           the body's bytes in hex, UTF-8 or not)\n"
    "      ... \"repeat\": N       the body N times over (a very large reply)\n"
    "      ... \"serve\": true     the platform acts first, then that answer goes out\n"
    "      \"cut\": true           the connection is reset after a random byte of the\n"
    "                           reply body, or after \"cutAt\" bytes; the platform acts\n"
    "                           unless a \"status\" answers instead\n"
    "  POST /__sim/certificate  {\"alternate\": true|false} (needs --alt-cert)\n"
    "  GET  /__sim/fault        {\"count\"}: requests the last fault has still to meet\n"
    "  POST /__sim/fault/taken  {\"withinMs\"}: answers that count once it is 0, or\n"
    "                           after withinMs\n"
    "The record line of a request says \"injected\" when the platform did not act,\n"
    "\"servedStatus\" when it did and a fault's status went out, \"cut\" with the\n"
    "body bytes sent of a cut reply, and \"tlsResumed\".\n";

// An empty string means the option was not given; main tests emptiness to decide whether to
// restore and save state or write a port file. arrivals and seed stay empty unless given.
struct Options {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::string cert;
    std::string key;
    std::string altCert;
    std::string altKey;
    std::string scenario;
    std::string record;
    std::string aesKeyFile;
    std::string portFile;
    std::string stateFile;
    std::optional<sim::Arrivals> arrivals;
    std::optional<std::uint32_t> seed;
};

// Every startup failure ends here with status 2, apart from the 1 that main returns when listening
// fails after the bind.
[[noreturn]] void die(const std::string& message) {
    std::cerr << "velnar-sim: " << message << "\n";
    std::exit(2);
}

// Each option takes its value from the next argument, so an option given last dies with "missing
// value", and an option given twice keeps its last value. --help is only recognised where an
// option is expected; as a value it is taken as that value.
Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc)
            die("missing value after " + arg + "\n" + kUsage);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            // The end-pointer check refuses "" and "80x"; the range check refuses "-1" and
            // "70000". 0 passes and means a free port.
            const long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || p < 0 || p > 65535)
                die("--port wants a number from 0 to 65535");
            o.port = static_cast<int>(p);
        } else if (arg == "--bind") {
            o.bind = value;
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else if (arg == "--alt-cert") {
            o.altCert = value;
        } else if (arg == "--alt-key") {
            o.altKey = value;
        } else if (arg == "--scenario") {
            o.scenario = value;
        } else if (arg == "--record") {
            o.record = value;
        } else if (arg == "--aes-key-file") {
            o.aesKeyFile = value;
        } else if (arg == "--port-file") {
            o.portFile = value;
        } else if (arg == "--state-file") {
            o.stateFile = value;
        } else if (arg == "--new-orders") {
            o.arrivals = sim::parse_arrivals(value);
            if (!o.arrivals)
                die("--new-orders wants MIN-MAX seconds, such as 20-40");
        } else if (arg == "--seed") {
            char* end = nullptr;
            // The cast keeps only the low 32 bits, so 4294967297 seeds the same as 1.
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0')
                die("--seed wants a number");
            o.seed = static_cast<std::uint32_t>(n);
        } else {
            die("unknown option " + arg + "\n" + kUsage);
        }
    }
    // Checked after the loop, so the options may come in any order.
    if (o.cert.empty() || o.key.empty() || o.scenario.empty() || o.aesKeyFile.empty())
        die(std::string("--cert, --key, --scenario and --aes-key-file are required\n") + kUsage);
    // Either both alternates are given or neither; one alone is refused.
    if (o.altCert.empty() != o.altKey.empty())
        die("--alt-cert and --alt-key go together");
    return o;
}

bool is_loopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Binary mode returns the file's bytes unchanged; an empty file gives an empty string. Any file
// that cannot be opened dies, naming `what`.
std::string read_all(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die(std::string("cannot read the ") + what + " " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// At most one "\n" and then one "\r" are stripped. So 32 key bytes plus "\r\n" (34 bytes) become
// 32, but a second line end leaves 33 and is refused.
std::string read_aes_key(const std::string& path) {
    std::string key = read_all(path, "AES key file");
    if (!key.empty() && key.back() == '\n')
        key.pop_back();
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    // The key's length is all we ever say about it.
    if (key.size() != 32)
        die("the AES key file must hold exactly 32 bytes, it holds " + std::to_string(key.size()));
    return key;
}

// Builds the library-independent request that Platform and the recorder take. remotePort later
// identifies the TLS connection for connection_resumed and reset_connection.
sim::HttpRequest convert(const httplib::Request& req) {
    sim::HttpRequest r;
    r.verb = req.method;
    r.target = req.target;
    r.path = req.path;
    r.version = req.version;
    r.body = req.body;
    r.remotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) {
        // The server library files the peer's and its own address among the
        // headers; they were never sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        r.headers.emplace_back(name, value);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = parse_args(argc, argv);
    if (!is_loopback(opt.bind))
        die("serves on loopback only; " + opt.bind + " is not a loopback address");

    // Held by pointer because it can only be built inside the try, once the scenario and any saved
    // state are known. The handler and the stopper thread reach it through this variable.
    std::unique_ptr<sim::Platform> platform;
    sim::Scenario scenario;
    try {
        scenario = sim::parse_scenario(read_all(opt.scenario, "scenario"));
        std::string problem;
        // The saved state is laid over the parsed scenario before Platform takes its copy, so the
        // platform starts from the saved orders and open flags. The same merged scenario later
        // feeds the order generator.
        if (!opt.stateFile.empty() && !sim::StateFile::restore(opt.stateFile, scenario, problem))
            die(problem);
        platform = std::make_unique<sim::Platform>(scenario, read_aes_key(opt.aesKeyFile));
    } catch (const std::exception& e) {
        die(e.what());
    }
    sim::Recorder recorder;
    if (!recorder.open(opt.record))
        die("cannot open the record file " + opt.record);

    // Signals are taken by one thread of our own; the server's threads never
    // see them. A peer that hangs up must not end the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads created after this inherit the blocked mask, and that includes the server's pool,
    // the saver and the generator. So this must come before any of them start, or a thread could
    // take SIGTERM's default action and end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    httplib::SSLServer server(opt.cert.c_str(), opt.key.c_str());
    if (!server.is_valid())
        die("cannot load the certificate " + opt.cert + " or its key " + opt.key);
    // At most 16 requests are handled at once. A request stalled by a fault holds one worker for
    // its whole stallMs.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Short keep-alive so that stopping never waits long on an idle client.
    // Replies go out in several writes; without this every exchange waits on a delayed ACK.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(2);
    // Timeouts are in seconds; request bodies over 16 << 20 = 16,777,216 bytes are refused by the
    // server library.
    server.set_read_timeout(10, 0);
    server.set_payload_max_length(16u << 20);
    std::string tlsProblem;
    // Installed before binding, so every handshake goes through the hooks; an unusable alternate
    // certificate stops startup here.
    if (!sim::install_tls_hooks(server.ssl_context(), *platform, opt.altCert, opt.altKey,
                                tlsProblem))
        die(tlsProblem);
    // Only an explicit seed is given to the cut generator; without one it keeps whatever seed
    // Platform started it with.
    if (opt.seed)
        platform->seed_cuts(*opt.seed);

    // Serves every verb and path. Control requests bypass faults, stalls and the record. API
    // requests take a fault, possibly stall, then get the platform's answer or the fault's answer,
    // possibly cut.
    auto handler = [&](const httplib::Request& hreq, httplib::Response& res) {
        const sim::HttpRequest req = convert(hreq);
        if (sim::Platform::is_control(req.path)) {
            const sim::HttpReply reply = platform->control(req);
            res.status = reply.status;
            res.set_content(reply.body, kJson);
            return;
        }
        sim::Outcome out;
        out.tlsResumed = sim::connection_resumed(req.remotePort);
        // take_fault has already counted this request, so a fault with count 1 affects this
        // request alone, even if its stall ends early.
        const auto fault = platform->take_fault(req.path);
        if (fault && fault->stallMs > 0)
            platform->stall(fault->stallMs);
        sim::HttpReply reply;
        // With a status and no serve, the fault answers and the platform is untouched. With serve,
        // the platform acts first and its status goes into servedStatus before the fault's answer
        // replaces the reply. For example, a 503 with serve on UpdateOrderStatus changes the
        // order, records 200 and sends 503.
        if (fault && fault->status != 0 && !fault->serve) {
            reply = {fault->status, fault->body};
            out.injected = true;
        } else {
            reply = platform->serve(req, out);
            if (fault && fault->status != 0) {
                out.servedStatus = reply.status;
                reply = {fault->status, fault->body};
            }
        }
        out.status = reply.status;
        // The cut point is taken from the final body, the fault's or the platform's, so cutAt
        // counts bytes that actually go out.
        if (fault && fault->cut)
            out.cut = platform->cut_point(*fault, reply.body.size());
        // Written before the reply is sent, so a cut request still leaves its record line.
        recorder.write(req, out);
        res.status = reply.status;
        if (!out.cut) {
            res.set_content(reply.body, kJson);
            return;
        }
        // The header promises the whole body (an empty one is promised a
        // byte); the first `cut` bytes go out, then a reset. Should the
        // connection not be found, returning false still ends it, without
        // TLS's closing alert: to the client, too, a reply cut short.
        const std::size_t length = std::max<std::size_t>(reply.body.size(), 1);
        // The body is moved into the provider because `reply` ends with the handler; the library
        // calls the provider later, while writing the response.
        res.set_content_provider(
            length, kJson,
            [body = std::move(reply.body), cut = *out.cut, port = req.remotePort](
                std::size_t, std::size_t, httplib::DataSink& sink) {
                // If the first bytes cannot be written, the connection is already broken, so no
                // reset is attempted.
                if (cut > 0 && !sink.write(body.data(), cut))
                    return false;
                sim::reset_connection(port);
                return false;
            });
    };
    // Every path for these six verbs reaches the handler. Unknown paths and wrong verbs therefore
    // get Platform::serve's 404 or 405 and are recorded.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // bind_to_any_port returns the chosen port or a non-positive value; a failed fixed bind
    // becomes -1. Binding here, before the port file and the listening line, means both report a
    // port already bound.
    int port = opt.port;
    if (port == 0)
        port = server.bind_to_any_port(opt.bind);
    else if (!server.bind_to_port(opt.bind, port))
        port = -1;
    if (port <= 0)
        die("cannot listen on " + opt.bind + " port " + std::to_string(opt.port));

    // Calls shut_down first so that stalled requests end at once instead of sleeping out their
    // stallMs while the server stops.
    std::thread stopper([&server, &platform, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        platform->shut_down();
        server.stop();
    });

    // A reader of the port file never sees a half-written number, nor the
    // number of an earlier run once it waited for the file to appear.
    if (!opt.portFile.empty()) {
        // The temporary file sits beside the target, so the rename stays in the same directory. A
        // leftover .tmp from an earlier run is truncated.
        const std::string tmp = opt.portFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << port << "\n";
        }
        if (std::rename(tmp.c_str(), opt.portFile.c_str()) != 0)
            die("cannot write the port file " + opt.portFile);
    }
    // The saver stops after the generator, so its final save holds the last generated order. Both
    // are built in place because each owns a thread and cannot be copied.
    std::optional<sim::StateFile> saver;
    if (!opt.stateFile.empty())
        saver.emplace(*platform, opt.stateFile);
    std::optional<sim::OrderGenerator> generator;
    if (opt.arrivals) {
        // Without --seed, the clock's tick count, cut to 32 bits, seeds the generator; with
        // --seed, the generator and the cuts share the given value.
        const auto seed = opt.seed.value_or(static_cast<std::uint32_t>(
            std::chrono::system_clock::now().time_since_epoch().count()));
        generator.emplace(*platform, scenario, *opt.arrivals, seed);
    }

    // An IPv6 address is bracketed, as in [::1]:PORT, so the port follows the last colon either
    // way.
    const bool v6 = opt.bind.find(':') != std::string::npos;
    std::cout << "listening on " << (v6 ? "[" + opt.bind + "]" : opt.bind) << ":" << port
              << std::endl;
    // Blocks until the stopper calls server.stop or listening fails; false makes the exit status
    // 1.
    const bool listened = server.listen_after_bind();
    if (generator)
        generator->stop();
    if (saver)
        saver->stop();
    // Wakes the signal thread if the server ended on its own; otherwise the
    // signal stays pending and blocked, which is harmless at exit.
    kill(getpid(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}
