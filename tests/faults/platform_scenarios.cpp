// The platform scenarios: each route failing in every way in turn (an
// error, broken bodies after the platform acted, a stall, a reset), then a
// certificate of another name for a while.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "report.h"

namespace faults {

namespace {

struct PlatformFault {
    const char* name;
    enum Kind { Reply, Stall, Cut } kind;
    int status = 0;
    std::string body;
};

}  // namespace

int run_platform(int scale, const std::string& traceBase) {
    // A 2xx with a broken body is a reply that broke on its way back: the
    // platform acted on the request first. A 500 acted on nothing; a stalled
    // reply comes after the bridge gave up; a reset cuts the reply at a
    // random byte after the platform acted.
    const std::vector<PlatformFault> faults = {
        {"500", PlatformFault::Reply, 500, R"({"success":false,"message":"boom","data":null})"},
        {"empty body", PlatformFault::Reply, 200, ""},
        {"truncated", PlatformFault::Reply, 200,
         R"({"success":true,"message":null,"data":[{"id":6100)"},
        {"10 MB", PlatformFault::Reply, 200,
         R"({"success":true,"data":")" + std::string(10 << 20, 'x') + "\"}"},
        {"garbage", PlatformFault::Reply, 200, "<html>\x01\x02 not json at all ]]}}"},
        {"stall past time-out", PlatformFault::Stall, 0, ""},
        {"reset at a random byte", PlatformFault::Cut, 0, ""},
    };
    const std::vector<std::pair<const char*, const char*>> routes = {
        {"pending poll", kPending}, {"approval", kApprove}, {"summaries", kSummary}};
    bool ok = true;
    std::int64_t next = 62000000;
    for (const auto& [routeName, route] : routes) {
        World w(traceBase);
        for (int round = 0; round < scale; ++round) {
            for (const PlatformFault& f : faults) {
                for (int i = 0; i < 2; ++i) w.offer(next++);
                switch (f.kind) {
                    case PlatformFault::Stall:
                        w.sim.stall_next(2, 3000, route);
                        break;
                    case PlatformFault::Cut:
                        w.sim.cut_next(2, route);
                        break;
                    case PlatformFault::Reply:
                        w.sim.fail_next(2, f.status, f.body, route, f.status / 100 == 2);
                        break;
                }
                w.faults += 2;
                // Move an earlier order on, so the status sync has summaries to ask for.
                if (w.offered.size() > 2)
                    w.sim.set_order_status(w.offered[w.offered.size() - 3], "PREPARING");
                for (int i = 0; i < 3; ++i) w.cycle();
            }
        }
        drain(w);
        const Counts c = outcome(w);
        print_row(std::string("platform: ") + routeName, c);
        ok = ok && c.ok();
    }
    // The platform's certificate stops verifying for a while (a name that is
    // not the platform's) and comes back; every handshake in between is a
    // full one, so none gets through.
    {
        World w(traceBase);
        bool certificateHeld = true;
        for (int round = 0; round < 2 * scale; ++round) {
            for (int i = 0; i < 2; ++i) w.offer(next++);
            w.cycle();
            w.sim.use_alternate_certificate(true);
            ++w.faults;
            const std::size_t before = w.sim.requests().size();
            for (int i = 0; i < 3; ++i) w.offer(next++);
            for (int i = 0; i < 3; ++i) w.cycle();
            // Not one exchange may get past a certificate of another name.
            if (w.sim.requests().size() != before)
                certificateHeld = false;
            w.sim.use_alternate_certificate(false);
            w.cycle();
        }
        drain(w);
        const Counts c = outcome(w);
        print_row("platform: certificate off and back", c);
        if (!certificateHeld)
            std::printf("platform: requests got through while the certificate was another's\n");
        ok = ok && c.ok() && certificateHeld;
    }
    return ok ? 0 : 1;
}

}  // namespace faults
