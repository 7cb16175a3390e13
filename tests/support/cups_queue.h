#pragma once

// The private print scheduler the test command starts (CUPS_SERVER), as the
// ticket tests use it: queues made by scripts/cups.sh, commands run against
// it, and the scheduler's own word that a job has ended.
#include <chrono>
#include <functional>
#include <string>

namespace testcups {

// The standard output and error of a shell command.
std::string run(const std::string& command);

// The scheduler's folder (CUPS_SERVER's); empty when no scheduler was started.
std::string scheduler_dir();

// A file: queue with the generic PDF driver, each job written over `file`.
void add_file_queue(const std::string& queue, const std::string& file);
// A cups-pdf queue writing its PDFs into `folder`.
void add_pdf_queue(const std::string& queue, const std::string& folder);

// The scheduler's job-completed events on one queue (sent for cancelled and
// aborted jobs too). The scheduler answers a Get-Notifications at once,
// whatever notify-wait says, so the events come through its rss notifier:
// each one rewrites a feed file in the scheduler's cache folder, and an
// inotify read blocks until that happens. Every wait asks the scheduler
// again after each event and before the first, so an event that came
// before the wait is not missed.
class JobEnds {
  public:
    explicit JobEnds(const std::string& queue);
    ~JobEnds();
    JobEnds(const JobEnds&) = delete;
    JobEnds& operator=(const JobEnds&) = delete;

    // Whether job `id` has ended (completed, cancelled, aborted) within the limit.
    bool wait_ended(int id, std::chrono::milliseconds limit = std::chrono::minutes(5));
    // Whether the queue holds no pending, held or processing job within the limit.
    bool wait_idle(std::chrono::milliseconds limit = std::chrono::minutes(5));

  private:
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    std::string queue_;
    std::string feed_;  // the notifier's file
    int watch_ = -1;    // inotify descriptor on the feed's folder
    int subscription_ = 0;
};

// JobEnds(queue).wait_idle(), failing the test when the queue stays busy.
void wait_for_idle_queue(const std::string& queue);

}  // namespace testcups
