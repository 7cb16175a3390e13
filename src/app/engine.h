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
#include "os/sleeper.h"
#include "os/window.h"
#include "platform/aes_class.h"
#include "platform/connection_object.h"
#include "support/file_class.h"
#include "support/rect.h"
#include "support/zaman.h"

namespace os {
struct InstallSettings;
}
class ORDER_CLASS;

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
    AES_CLASS aesObj;
    FILE_CLASS fileObj;
    std::string strReply;          // body of the last reply
    std::uint32_t httpStatus = 0;  // status of the last reply
    CONNECTION_OBJECT conObj;

    // Host, port, trust and envelope key of the platform.
    PlatformSettings platform;
    // Every pause of the engine and the worker goes through it (tests record them).
    os::Sleeper* sleeper = &os::Sleeper::real();
    void pause_ms(int ms) { sleeper->sleep_ms(ms); }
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

    // Platform transport: one HTTPS exchange; 0 nothing exchanged, 1 status
    // 200 without body, 3 a body arrived (in strReply).
    int HTTP_Connect(CONNECTION_OBJECT& request);

    // Platform operations: builders fill conObj, entry operations send and file the reply.
    void Prep_Get_Pending_Orders(RESTAURANT& store);
    void GET_PENDING_ORDERS(RESTAURANT& store);
    void Prep_Approve_ORder(ORDER_CLASS& order);
    void APPROVE_ORDER(ORDER_CLASS& order);
    void Prep_Change_Order_Status(ORDER_CLASS& order);
    void SET_ORDER_STATUS(ORDER_CLASS& order);
    void Prep_CLOSE_REST(RESTAURANT& store);
    void CLOSE_REST(RESTAURANT& store);
    void Prep_OPEN_REST(RESTAURANT& store);
    void OPEN_REST(RESTAURANT& store);
    void Prep_GET_Rest_DETAIL(RESTAURANT& store);
    void Prep_Get_REST_MENU_EX(RESTAURANT& store);
    void Prep_Get_Summarized_Order(ORDER_CLASS& order);
    // The name a status change sends for an order's status code.
    static const char* status_name(std::int32_t orderStatus);

    // Store detail refresh
    int Get_ALL_RESTAURANT_DETAILS();
    void GET_Rest_DETAIL(RESTAURANT& store);
    void Get_REPLY_DETAILS(RESTAURANT& store, const std::string& reply);

  private:
    void prepare_request(const std::string& key, const char* path, const char* verb);
    std::string seal_body(const std::string& plain);  // returns the Base64 text
    void prepare_store_switch(RESTAURANT& store, const char* path);
};
