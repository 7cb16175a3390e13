#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "app/engine.h"
#include "db/query.h"

int HTTP_ENGINE::READ_STOK_TANIM_PELMORA() {
    VcPelmora_STOK.clear();
    ++stockGeneration;
    return db::run(
        sqlObj, hWindow, db::reactions::READ_STOK_TANIM_PELMORA,
        [this](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT stcode,model,stname,unit,kdv,unitcost,sellp1,depart,sku FROM stckdef;"));
            PELMORA_STOK stok;
            while (rs->next()) {
                stok.Reset();
                stok.stcode = rs->getInt64(1);
                stok.model = rs->getString(2).asStdString();
                stok.set_stname(rs->getString(3).asStdString());
                stok.set_unit(rs->getString(4).asStdString());
                stok.kdv = static_cast<float>(rs->getDouble(5));
                stok.unitcost = static_cast<float>(rs->getDouble(6));
                stok.sellp1 = static_cast<float>(rs->getDouble(7));
                stok.depart = rs->getInt(8);
                stok.set_sku(rs->getString(9).asStdString());
                VcPelmora_STOK.push_back(stok);
            }
            return static_cast<int>(VcPelmora_STOK.size());
        },
        [this] { return static_cast<int>(VcPelmora_STOK.size()); });
}
