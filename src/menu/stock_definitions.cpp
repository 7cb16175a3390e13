#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "os/c_number.h"

int HTTP_ENGINE::READ_STOK_TANIM_PELMORA() {
    VcPelmora_STOK.clear();
    ++stockGeneration;
    return db::run(
        sqlObj, hWindow, db::reactions::READ_STOK_TANIM_PELMORA,
        [this](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT stcode,model,stname,unit,kdv,unitcost,sellp1,depart,sku FROM stckdef;"));
            // The rows are all at hand: room for them at once.
            VcPelmora_STOK.reserve(rs->rowsCount());
            while (rs->next()) {
                PELMORA_STOK& stok = VcPelmora_STOK.emplace_back();
                stok.stcode = rs->getInt64(1);
                stok.model = rs->getString(2).asStdString();
                stok.set_stname(rs->getString(3).asStdString());
                stok.set_unit(rs->getString(4).asStdString());
                // The driver's own reading of a decimal goes through a text
                // stream per value; the C locale's reading of its digits does not.
                stok.kdv = static_cast<float>(c_strtod(rs->getString(5).asStdString()));
                stok.unitcost = static_cast<float>(c_strtod(rs->getString(6).asStdString()));
                stok.sellp1 = static_cast<float>(c_strtod(rs->getString(7).asStdString()));
                stok.depart = rs->getInt(8);
                stok.set_sku(rs->getString(9).asStdString());
            }
            return static_cast<int>(VcPelmora_STOK.size());
        },
        [this] { return static_cast<int>(VcPelmora_STOK.size()); });
}

void HTTP_ENGINE::share_stock_definitions(const HTTP_ENGINE& from) {
    VcPelmora_STOK = from.VcPelmora_STOK;
    ++stockGeneration;
}
