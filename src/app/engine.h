#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/restaurant.h"
#include "db/sql_variables.h"
#include "menu/pelmora_stok.h"
#include "orders/order_class.h"
#include "orders/string_operations.h"
#include "os/window.h"
#include "support/file_class.h"
#include "support/rect.h"
#include "support/zaman.h"

namespace os {
struct InstallSettings;
}

// The integration engine: all the state the bridge works on, and every
// database, platform and printing operation as a member. Three instances live
// for the whole process and share nothing; the operations are defined in the
// folder of the subsystem that owns them.
class HTTP_ENGINE {
  public:
    HTTP_ENGINE() = default;
    HTTP_ENGINE(const HTTP_ENGINE&) = delete;
    HTTP_ENGINE& operator=(const HTTP_ENGINE&) = delete;

    // Brings the engine up in the fixed order: database settings and the
    // connection test, the clock, the lists, the trace writer.
    void init();
    void init(const os::InstallSettings& settings);

    os::WindowHandle hWindow = nullptr;
    SQL_VARIABLES sqlObj;
    ZAMAN timeObj;
    RECTX rcBusy;
    std::atomic<bool> busyFlag{false};
    std::vector<RESTAURANT> VcRESTAURANTS;
    RESTAURANT dialogRest;
    std::vector<PELMORA_STOK> VcPelmora_STOK;
    SEHIR_STRUCT sehir;
    FILE_CLASS fileObj;
    STRING_OPERATIONS strOps;
    // Upper-case status words matched against the platform's statuses; ready
    // from construction on, so no engine compares against empty slots.
    std::array<std::string, 8> statusStrings = prepared_status_strings();

    // Guards the lists the board reads (VcRESTAURANTS, VcOrders) while the
    // worker replaces them; the painter copies them under it.
    mutable std::mutex boardMutex;

    // Start-up guard: running processes whose executable has this base name.
    unsigned CheckProcess(const std::string& PROC) const;

    // Store registry
    int READ_VELNAR_RESTAURANTS();
    int READ_SEHIR();

    // POS stock definitions
    int READ_STOK_TANIM_PELMORA();

    // Order status vocabulary and the order summary
    static constexpr std::size_t kStatusSlotChars = 31;
    static std::array<std::string, 8> prepared_status_strings();
    int Prep_Status_Strings();
    int Determine_STATUS(std::string_view text) const;
    int Parse_and_Process_SUMMARIZED_STAT(ORDER_CLASS& order);
};
