#pragma once

#include <string>

// What the print system says about a queue (a CUPS queue here, a Windows
// printer there), beside what Qt's printing tells.
namespace os {

// The resolution the queue declares (a 203 dpi thermal printer says 203), so
// device units are the printer's own dots; 0 when it declares none.
int declared_resolution(const std::string& queue);

// After a job was handed over on this thread: why the print system refused
// it, empty when it took it.
std::string job_refusal();

// Whether the queue exists and takes jobs; otherwise `problem` says why in
// words for the person installing the bridge ("queue "x" is stopped", ...).
bool queue_takes_jobs(const std::string& queue, std::string& problem);

}  // namespace os
