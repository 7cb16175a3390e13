#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/worker.h"
#include "driver.h"
#include "os/message_box.h"
#include "print_queue.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"

namespace faults {

// One store on the service, the POS database, the engine that polls and the
// one that syncs statuses.
struct World {
    explicit World(const std::string& traceBase) : traceBase_(traceBase) {
        testdb::reload_schema();
        firstJob = queue.last_job();
        testdb::exec(
            "SET NAMES utf8mb4;"
            "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
            "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES "
            "(5001,'Adana Kebap','Porsiyon',180,'700101'),"
            "(5002,'Mercimek Çorbası','Porsiyon',45,'700205'),"
            "(5003,'Künefe','Porsiyon',62.5,'700310');"
            "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
            "storeId,restName,domain) VALUES ('" +
            sim.apiKey(kStore) + "','s',880101,5501,1201,'Lezzet Durağı','d')");
        set_up_ticket_printer();
        for (HTTP_ENGINE* e : {&engine, &sync, &tickets}) {
            e->init(settings());
            e->sleeper = &sleeper;
            e->hWindow = &window;
            // A stalled reply is given up after 1.5 s instead of minutes.
            e->platform.total_timeout_ms = 1500;
            e->platform.connect_timeout_ms = 1500;
        }
        // The intake's engine and the ticket worker's, as the program's start-up readies them.
        tickets.ticketsPrintedThisRun = engine.ticketsPrintedThisRun;
        for (HTTP_ENGINE* e : {&engine, &tickets}) {
            e->READ_SEHIR();
            e->READ_VELNAR_RESTAURANTS();
            // The ticket's layout and printer.
            e->READ_ALL_PRINT_REGION_SETTINGS();
            e->READ_DEPARTMANLAR();
            if (e->Get_Tornabel_Printer() != 1)
                throw std::runtime_error("the engine found no ticket printer");
            e->READ_STOK_TANIM_PELMORA();
        }
        // For the secrets check of run.sh: what must appear in no output.
        const std::string secrets = getenv_or("PELMORA_FAULT_SECRETS_FILE");
        if (!secrets.empty()) {
            std::ofstream out(secrets, std::ios::app);
            out << sim.aesKey() << '\n' << sim.apiKey(kStore) << '\n';
            ::chmod(secrets.c_str(), 0600);
        }
    }

    os::InstallSettings settings() const {
        os::InstallSettings s = testdb::settings();
        s.TRACE_BASE = traceBase_;
        s.API_HOST = sim.hostName();
        s.API_PORT = sim.port();
        s.API_CA_FILE = sim.caFile();
        s.AES_KEY = sim.aesKey();
        return s;
    }

    // The delivery department's printer is the fault queue; a layout whose
    // lines pdftotext reads back apart.
    void set_up_ticket_printer() const {
        if (!queue.usable())
            throw std::runtime_error("PELMORA_FAULT_PRINT_QUEUE and _CUPS_DIR are needed");
        std::string sql =
            "SET NAMES utf8mb4;INSERT INTO stocks.depart (departid,name,printer) VALUES "
            "(1,'Mutfak','Mutfak_Yazici'),(2,'Paket Tornabel','" +
            queue.name + "');";
        const struct {
            const char* table;
            int x, y, height, weight, dy;
        } regions[] = {{"title", 20, 10, 40, 700, 46},        {"header", 10, 150, 26, 400, 30},
                       {"urun_miktar", 10, 20, 24, 700, 28},  {"item", 10, 6, 28, 700, 32},
                       {"toplam_tutar", 10, 20, 28, 700, 34}, {"address", 10, 30, 26, 400, 32},
                       {"detay", 40, 0, 24, 400, 28}};
        for (const auto& r : regions)
            sql += "INSERT INTO lumbra_settings." + std::string(r.table) +
                   "_print_settings (xpo_header,ypo_header,fontface,fontheight,fontweight,dy) "
                   "VALUES (" +
                   std::to_string(r.x) + "," + std::to_string(r.y) + ",'DejaVu Sans'," +
                   std::to_string(r.height) + "," + std::to_string(r.weight) + "," +
                   std::to_string(r.dy) + ");";
        testdb::exec(sql);
    }

    void offer(std::int64_t id, const std::string& json = "") {
        sim.add_order_bytes(kStore, id, json.empty() ? order_json(id) : json);
        offered.push_back(id);
    }

    void cycle() {
        run_polling_cycle(engine, rest, &window);
        run_status_sync_round(sync, engine);
        run_ticket_round(tickets, engine);
    }
    // The ticket worker, beside a PollingWorker on `engine`.
    std::unique_ptr<PollingWorker> ticket_worker() {
        auto worker =
            std::make_unique<PollingWorker>(tickets, [this] { run_ticket_round(tickets, engine); });
        worker->start();
        return worker;
    }

    std::string traceBase_;
    PrintQueue queue;
    int firstJob = 0;  // the scheduler's jobs up to this one are not this world's
    testsim::SimServer sim{scenario()};
    ScaledSleeper sleeper;
    FakeWindow window;
    HTTP_ENGINE engine;
    HTTP_ENGINE sync;
    HTTP_ENGINE tickets;
    RESTAURANT rest;
    os::MessageBoxRecorder boxes;
    std::vector<std::int64_t> offered;
    int faults = 0;
};

}  // namespace faults
