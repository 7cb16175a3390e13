// The one sample order of the ticket tests and the ticket benchmark, and the
// print regions they lay it out with.
#pragma once

#include "app/engine.h"
#include "os/text_codec.h"

namespace sampleticket {

constexpr std::int64_t kStoreId = 700001;

// The order's own fields: store, numbers, customer, time, amounts, payment.
inline ORDER_CLASS order_header() {
    ORDER_CLASS order;
    order.storeId = kStoreId;
    order.telsipid = 42;
    order.orderId = 1077;
    order.client.telNo = 5321234567;
    order.client.FullName = os::utf16_to_cp1254(u"Ayşe Yılmaz");
    order.createdAt = 1700000000;
    order.uTotalPrice = 245.5f;
    order.uDiscountedPrice = 220.0f;
    order.paymentType = "CASH_ON_DELIVERY";
    return order;
}

// The whole order: the header, an address with directions, a note, and
// `products` products (indexes 1, 2, ...) of `optionsEach` options each.
inline ORDER_CLASS order(int products = 1, int optionsEach = 1) {
    ORDER_CLASS order = order_header();
    order.client.address = os::utf16_to_cp1254(u"Caferağa Mah. Moda Cad. No: 12");
    order.client.addressDirection = os::utf16_to_cp1254(u"Şehir Hatları iskelesi karşısı");
    order.orderNote = os::utf16_to_cp1254(u"Çatal bıçak istemiyorum");
    for (int i = 1; i <= products; ++i) {
        PELMORA_STOK p;
        p.wStname = u"Kıymalı Pide";
        p.qua = 2;
        p.itemIdx = i;
        order.VcItems.push_back(p);
        for (int k = 0; k < optionsEach; ++k) {
            ITEMDETAIL d;
            d.wStockName = u"Acılı Ezme";
            d.itemIdx = i;
            order.VcItemDetails.push_back(d);
        }
    }
    return order;
}

inline void region(PRINT_REGION_SRTUCT& r, const char16_t* face, int x, int y, int height,
                   int weight, int dy) {
    r.xpo_header = x;
    r.ypo_header = y;
    r.fontface = face;
    r.fontheight = height;
    r.fontweight = weight;
    r.dy = dy;
    r.Create_FONT();
}

// Every region of the ticket, in one face.
inline void print_settings(PRINT_SETTING_OBJECT& ps, const char16_t* face = u"DejaVu Sans") {
    region(ps.title, face, 20, 10, 40, 700, 46);
    region(ps.header, face, 10, 150, 26, 400, 30);
    region(ps.urun_miktar, face, 10, 20, 24, 700, 28);
    region(ps.item, face, 10, 6, 28, 700, 32);
    region(ps.toplam_tutar, face, 10, 20, 28, 700, 34);
    region(ps.address, face, 10, 30, 26, 400, 32);
    region(ps.detay, face, 40, 0, 24, 400, 28);
}

}  // namespace sampleticket
