/*
 * Sets up HTTP_ENGINE at start, tracks the lease around order work, names its outbox claims and
 * prunes trace files once a day. init resets the database settings, clock, lists, trace writer and
 * platform settings from the install settings, and clears the board's health under boardMutex. The
 * constructor points sqlObj.workHandedOver at lease_lost. lease_lost compares the lease's current
 * loss count with the one begin_order_work recorded, so order work must start with
 * begin_order_work.
 */
#include "app/engine.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "db/lease.h"

#include "os/host.h"
#include "os/install_settings.h"
#include "os/process_list.h"

void HTTP_ENGINE::init() {
    init(os::InstallSettings::load());
}

void HTTP_ENGINE::init(const os::InstallSettings& settings) {
    sqlObj.init(settings);
    timeObj.Reset();
    VcRESTAURANTS.clear();
    dialogRest.Reset();
    VcPelmora_STOK.clear();
    FILE_CLASS::set_base_folder(settings.TRACE_BASE);
    fileObj = FILE_CLASS();
    conObj.Reset();
    platform.API_HOST = settings.API_HOST;
    platform.API_PORT = static_cast<std::uint16_t>(settings.API_PORT);
    platform.API_CA_FILE = settings.API_CA_FILE;
    platform.AES_KEY = settings.AES_KEY;
    traceKeepDays = settings.TRACE_KEEP_DAYS;
    // Widened before multiplying so large settings cannot overflow int: 50 MB gives 52,428,800
    // bytes.
    traceMaxBytes = static_cast<std::uint64_t>(settings.TRACE_MAX_MB) * 1024 * 1024;
    lastTracePrune = 0;
    busyFlag = false;
    parkedOrders.clear();
    // Held until init returns, so the board never reads storeHealth or parkedOrderCount halfway
    // through the reset.
    std::lock_guard lock(boardMutex);
    storeHealth.clear();
    parkedOrderCount = 0;
}

HTTP_ENGINE::HTTP_ENGINE() {
    sqlObj.workHandedOver = [this] { return lease_lost(); };
}

bool HTTP_ENGINE::takes_orders() const {
    return !lease || lease->held();
}

bool HTTP_ENGINE::begin_order_work() {
    if (!takes_orders())
        return false;
    if (lease)
        leaseLossesAtWorkStart = lease->losses();
    return true;
}

bool HTTP_ENGINE::lease_lost() const {
    // A lease lost and taken again since the work began still counts as lost, because the loss
    // count has moved.
    return lease && (!lease->held() || lease->losses() != leaseLossesAtWorkStart);
}

std::string HTTP_ENGINE::next_claim_owner() {
    static std::atomic<int> engines{0};
    // The static counter is shared by every engine in the process, so two engines made in the same
    // second still get different owners.
    return os::host_name().substr(0, 63) + ":" + std::to_string(os::process_id()) + ":" +
           std::to_string(std::time(nullptr)) + ":" + std::to_string(++engines);
}

unsigned HTTP_ENGINE::CheckProcess(const std::string& PROC) const {
    return os::count_processes_named(PROC);
}

void HTTP_ENGINE::prune_traces_when_due(std::int64_t now) {
    constexpr std::int64_t kDay = 86400;
    // Nothing happens when both limits are off. A lastTracePrune of 0 always prunes. Last pruned
    // at 1000 and now 80000: 79000 < 86400, so it skips.
    if ((traceKeepDays <= 0 && traceMaxBytes == 0) ||
        (lastTracePrune != 0 && now - lastTracePrune < kDay))
        return;
    lastTracePrune = now;
    // One line per pruning that removed something, never one per file.
    if (const int removed = fileObj.remove_older_than(traceKeepDays, now); removed > 0)
        std::fprintf(stderr, "pelmoravelnar: %d trace files older than %d days removed\n", removed,
                     traceKeepDays);
    if (const int removed = fileObj.remove_oldest_beyond(traceMaxBytes); removed > 0)
        std::fprintf(stderr,
                     "pelmoravelnar: %d oldest trace files removed: the trace folder held more "
                     "than %llu MiB\n",
                     removed, static_cast<unsigned long long>(traceMaxBytes / (1024 * 1024)));
}
