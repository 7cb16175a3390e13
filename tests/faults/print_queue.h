#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver.h"

namespace faults {

// The kitchen printer: a queue of the private scheduler. The scheduler keeps
// every job and its document (the ticket as Qt sent it, in <dir>/spool as
// scripts/cups.sh lays it out), so what came out is counted from the
// scheduler's side, not from the bridge's own records.
struct PrintQueue {
    std::string name = getenv_or("PELMORA_FAULT_PRINT_QUEUE");
    std::string dir = getenv_or("PELMORA_FAULT_CUPS_DIR");

    bool usable() const { return !name.empty() && !dir.empty(); }

    struct Job {
        int id = 0;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
    };
    // The queue's jobs from job `first` on. Asked with a first job id, since
    // without one the scheduler answers with at most 500 jobs.
    std::vector<Job> jobs(int first = 1) const {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", name.c_str());
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", first);
        static const char* const wanted[] = {"job-id", "job-state"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      std::size(wanted), nullptr, wanted);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            ippDelete(response);
            throw std::runtime_error("the print scheduler lists no jobs: " +
                                     std::string(cupsLastErrorString()));
        }
        // One group of attributes per job, the groups apart by a nameless
        // separator.
        std::vector<Job> out;
        Job job;
        const auto close_group = [&] {
            if (job.id > 0)
                out.push_back(job);
            job = Job{};
        };
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            const char* attr = ippGetName(a);
            if (!attr || ippGetGroupTag(a) != IPP_TAG_JOB)
                close_group();
            else if (std::string_view(attr) == "job-id")
                job.id = ippGetInteger(a, 0);
            else if (std::string_view(attr) == "job-state")
                job.state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
        }
        close_group();
        ippDelete(response);
        return out;
    }
    int last_job() const {
        int last = 0;
        for (const Job& j : jobs()) last = std::max(last, j.id);
        return last;
    }
    // Until no job waits or prints, at most `limit` (an outer bound: the
    // scheduler announces nothing, so it is asked often); false if some
    // still do.
    bool wait_idle(int after, std::chrono::seconds limit = kOuterBound) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            bool busy = false;
            for (const Job& j : jobs(after + 1)) busy = busy || j.state < IPP_JSTATE_STOPPED;
            if (!busy)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "fault_driver: print jobs still busy after %lld s\n",
                     static_cast<long long>(limit.count()));
        return false;
    }
    // The text of every ticket that came out (a completed job) after job `after`.
    std::vector<std::string> printed_since(int after) const {
        std::vector<std::string> out;
        for (const Job& j : jobs(after + 1)) {
            if (j.id <= after || j.state != IPP_JSTATE_COMPLETED)
                continue;
            char document[64];
            std::snprintf(document, sizeof document, "/spool/d%05d-001", j.id);
            out.push_back(run_command("pdftotext -layout '" + dir + document + "' - 2>/dev/null"));
        }
        return out;
    }
    void command(const std::string& what) const {
        const std::string cmd = what + " '" + name + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error(cmd + " failed");
    }
};

}  // namespace faults
