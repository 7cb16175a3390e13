/*
 * Asks the CUPS scheduler through libcups about one queue: its default resolution, whether the
 * last request on this thread failed, and whether it is stopped or rejecting jobs. Each function
 * looks the destination up by name, reads what it needs and frees what libcups gave it before
 * returning.
 */
#include "os/print_queue.h"

#include <cups/cups.h>

#include <cmath>

namespace os {

int declared_resolution(const std::string& queue) {
    // Null when the queue is unknown or the scheduler cannot be reached; both give 0.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest)
        return 0;
    int dpi = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* attr =
                cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            ipp_res_t units = IPP_RES_PER_INCH;
            int yres = 0;
            const int xres = ippGetResolution(attr, 0, &yres, &units);
            // Only the horizontal value counts; a resolution in dots per cm is converted, e.g. 80
            // dpcm × 2.54 = 203.2 gives 203.
            dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dpi;
}

std::string job_refusal() {
    // A queue that rejects jobs says so only here, on this thread.
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return cupsLastErrorString();
    return {};
}

bool queue_takes_jobs(const std::string& queue, std::string& problem) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest) {
        // The lookup's error text is taken before any further libcups call.
        const std::string why = cupsLastErrorString();
        // libcups says "not found" for a scheduler that is down as well:
        // asked again directly, a scheduler that does not answer is named,
        // not the queue.
        if (http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                        cupsEncryption(), 1, 10000, nullptr)) {
            // The scheduler accepted a direct connection (one try, up to 10 s), so the failed
            // lookup concerns the queue itself; the connection is only a probe.
            httpClose(http);
            problem = "queue \"" + queue + "\" is unknown to the print system (" + cupsServer() +
                      "): " + why;
        } else {
            problem = "the print system (" + std::string(cupsServer()) +
                      ") does not answer, so queue \"" + queue + "\" cannot be asked";
        }
        return false;
    }
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const char* reason = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    std::string why;
    // In IPP, printer-state 5 is stopped. Both findings combine, e.g. "is stopped and rejects jobs
    // (paused)"; a reason of "none" is not added.
    if (state && std::string(state) == "5")
        why = "is stopped";
    if (accepting && std::string(accepting) == "false")
        why += std::string(why.empty() ? "" : " and ") + "rejects jobs";
    if (!why.empty() && reason && *reason && std::string(reason) != "none")
        why += " (" + std::string(reason) + ")";
    // Freed only after the checks because the option strings belong to dest.
    cupsFreeDests(1, dest);
    if (why.empty())
        return true;
    problem = "queue \"" + queue + "\" " + why;
    return false;
}

}  // namespace os
