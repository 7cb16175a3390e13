/*
 * Loads the configured stores and the city code from the POS database into the engine, each
 * through db::run. The store list is built in a local vector and copied into VcRESTAURANTS under
 * boardMutex.
 */
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "app/engine.h"
#include "db/query.h"

int HTTP_ENGINE::READ_VELNAR_RESTAURANTS() {
    // Rows are gathered aside and published in one step, so the board never
    // sees a half-filled list; after an error the rows read so far are kept.
    std::vector<RESTAURANT> stores;
    // Replaces the whole board list under the lock and returns its size as the result.
    auto publish = [&] {
        std::lock_guard lock(boardMutex);
        VcRESTAURANTS = stores;
        return static_cast<int>(VcRESTAURANTS.size());
    };
    const int result = db::run(
        sqlObj, hWindow, db::reactions::READ_VELNAR_RESTAURANTS,
        [&](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT xApikey,SecretKey,warehouseId,storeGroupId,storeId,restName,domain FROM "
                "z_velnar_gourmet;"));
            // One record is reused for every row; Reset clears its fields, and every column read
            // overwrites the rest.
            RESTAURANT store;
            while (rs->next()) {
                store.Reset();
                store.xApikey = rs->getString(1).asStdString();
                store.SecretKey = rs->getString(2).asStdString();
                store.warehouseId = rs->getInt64(3);
                store.storeGroupId = rs->getInt64(4);
                store.storeId = rs->getInt64(5);
                store.restName = rs->getString(6).asStdString();
                store.domain = rs->getString(7).asStdString();
                stores.push_back(store);
            }
            return publish();
        },
        publish);
    if (result < 0)
        publish();
    return result;
}

int HTTP_ENGINE::READ_SEHIR() {
    return db::run(sqlObj, hWindow, db::reactions::READ_SEHIR, [this](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(
            s.statement.executeQuery("SELECT shrcode,name FROM sehir;"));
        // Only the first row's code is taken. An empty table leaves sehir unchanged, and the
        // result is 0 either way.
        if (rs->next())
            sehir.shrcode = rs->getInt(1);
        return 0;
    });
}
