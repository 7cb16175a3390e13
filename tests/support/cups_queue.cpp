/*
 * Test helpers for a private CUPS scheduler located through CUPS_SERVER: shell commands with their
 * output, queues added by the PELMORA_CUPS_SCRIPT script, and a wait for jobs to end. JobEnds puts
 * an inotify watch on the scheduler's cache/rss folder and then subscribes the queue's
 * job-completed events to an rss feed in that folder, so each event touches the folder and wakes a
 * poll. After each wake, and once before the first wait, wait_until asks the scheduler for the
 * state that decides the wait, either one job's state or the count of active jobs. The destructor
 * cancels the subscription, closes the watch and deletes the feed file.
 */
#include "support/cups_queue.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testcups {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    // Appending 2>&1 sends the command's error output into the same pipe. If popen fails, the
    // result is an empty string.
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string scheduler_dir() {
    const char* server = std::getenv("CUPS_SERVER");
    // This is the parent of the CUPS_SERVER path, e.g. "/tmp/s/cups.sock" gives "/tmp/s". When the
    // variable is unset, the result is empty.
    return server ? fs::path(server).parent_path().string() : std::string();
}

void add_file_queue(const std::string& queue, const std::string& file) {
    run(std::string(PELMORA_CUPS_SCRIPT) + " add-file " + scheduler_dir() + " " + queue + " " +
        file);
}

void add_pdf_queue(const std::string& queue, const std::string& folder) {
    run(std::string(PELMORA_CUPS_SCRIPT) + " add-pdf " + scheduler_dir() + " " + queue + " " +
        folder);
}

namespace {

std::string printer_uri(const std::string& queue) {
    return "ipp://localhost/printers/" + queue;
}

ipp_t* request(ipp_op_t op, const std::string& queue) {
    // The caller owns the returned request. cupsDoRequest frees it when the request is sent.
    ipp_t* r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri(queue).c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
}

// The job's state as the scheduler says; 0 when it does not answer.
int job_state(int id) {
    ipp_t* r = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 ("ipp://localhost/jobs/" + std::to_string(id)).c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, r, "/");
    // A failed request gives a null response, and the state is then 0. 0 is below every job state,
    // so a waiter keeps asking.
    const int state = response ? ippGetInteger(ippFindAttribute(response, "job-state",
                                                                IPP_TAG_ENUM),
                                               0)
                               : 0;
    ippDelete(response);
    return state;
}

}  // namespace

JobEnds::JobEnds(const std::string& queue) : queue_(queue) {
    // The counter is shared by every JobEnds in the process. Together with the pid, it gives each
    // object its own feed name.
    static std::atomic<int> made{0};
    const fs::path feeds = fs::path(scheduler_dir()) / "cache" / "rss";
    const std::string name =
        "tickets-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".rss";
    feed_ = (feeds / name).string();
    // The watch first, then the subscription: no event can come before the watch.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, feeds.c_str(),
                                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY) < 0)
        throw std::runtime_error("cannot watch the scheduler's feed folder " + feeds.string());
    ipp_t* r = request(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, queue);
    ippAddString(r, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr,
                 ("rss:///" + name).c_str());
    ippAddString(r, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr,
                 "job-completed");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, r, "/");
    if (response)
        subscription_ = ippGetInteger(
            ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    // subscription_ stays 0 when no response came. The constructor throws here, so the destructor
    // will not run and the watch must be closed now.
    if (subscription_ <= 0) {
        ::close(watch_);
        throw std::runtime_error("the scheduler refused a subscription on " + queue + ": " +
                                 cupsLastErrorString());
    }
}

JobEnds::~JobEnds() {
    ipp_t* r = request(IPP_OP_CANCEL_SUBSCRIPTION, queue_);
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                  subscription_);
    // The subscription is cancelled first, so the scheduler stops writing the feed before the file
    // is removed.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, r, "/"));
    ::close(watch_);
    std::error_code ec;
    // The error_code overload keeps a missing feed file from throwing out of the destructor.
    fs::remove(feed_, ec);
}

bool JobEnds::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{watch_, POLLIN, 0};
        // The timeout is the time left until the deadline, so no wait runs past the limit.
        if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
            // Any change in the folder is a reason to ask again: the
            // scheduler, not the feed's text, says how the job stands.
            alignas(inotify_event) char buf[4096];
            // The descriptor is non-blocking, so this loop drains every queued event and stops
            // once read fails. The next poll then blocks until a new event comes.
            while (::read(watch_, buf, sizeof buf) > 0) {
            }
        }
    }
}

bool JobEnds::wait_ended(int id, std::chrono::milliseconds limit) {
    // Job states from IPP_JSTATE_CANCELED upward are canceled, aborted and completed.
    return wait_until([id] { return job_state(id) >= IPP_JSTATE_CANCELED; }, limit);
}

bool JobEnds::wait_idle(std::chrono::milliseconds limit) {
    return wait_until(
        [this] {
            cups_job_t* jobs = nullptr;
            const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue_.c_str(), 0,
                                       CUPS_WHICHJOBS_ACTIVE);
            // The list is freed at once, because only its count n decides the wait.
            cupsFreeJobs(n, jobs);
            return n == 0;
        },
        limit);
}

void wait_for_idle_queue(const std::string& queue) {
    // The temporary object subscribes, waits up to the default five minutes, and cancels its
    // subscription within this one statement.
    if (!JobEnds(queue).wait_idle())
        ADD_FAILURE() << "queue " << queue << " still busy after 5 minutes";
}

}  // namespace testcups
