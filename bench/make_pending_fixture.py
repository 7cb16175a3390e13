#!/usr/bin/env python3
"""Writes tests/fixtures/pending_20_orders.json: a pending-orders reply of 20
orders in the platform's shape, with Turkish texts, options and notes. The
output is committed; run again only to change it (the seed keeps it stable)."""
import json
import pathlib
import random

rng = random.Random(20)

FIRST = ["Ayşe", "Mehmet", "Elif", "Çağrı", "Gülşen", "İsmail", "Özge", "Şükrü", "Büşra", "Uğur",
         "Hülya", "Oğuzhan", "Zeynep", "Ömer", "Işıl", "Gökhan", "Sıla", "Emre", "Dilek", "Barış"]
LAST = ["Yılmaz", "Öztürk", "Çelik", "Şahin", "Doğan", "Kılıç", "Aydın", "Güneş", "Koç", "Erdoğan"]
STREETS = ["Caferağa Mah. Moda Cad.", "Bağdat Cad.", "Şair Nefi Sok.", "Kuşdili Cad.",
           "Osmanağa Mah. Söğütlüçeşme Cad.", "Fenerbahçe Mah. Işık Sok.", "Rasimpaşa Mah. İskele Sok."]
DIRECTIONS = ["Köşedeki eczanenin üstü, 3. kat", "Yeşil kapılı apartman, zil çalışmıyor",
              "Okulun karşısı; güvenliğe bırakabilirsiniz", "Arka bahçe kapısından girin (köpek var!)",
              "Büfenin yanındaki sokak, 2. bina", ""]
NOTES = ["Zili çalmayın, bebek uyuyor!", "Çatal-bıçak istemiyorum", "Lütfen sıcak gelsin",
         "Kapıda kartla ödeme yapacağım", "Soğan olmasın; alerjim var", None]
PRODUCTS = [
    ("Adana Kebap", 18000), ("Urfa Kebap", 18000), ("İskender", 21500), ("Lahmacun", 6500),
    ("Mercimek Çorbası", 4500), ("Künefe", 6250), ("Tavuk Şiş", 15500), ("Çoban Salata", 5500),
    ("Kaşarlı Pide", 12000), ("Sütlaç", 5000), ("Ayran (300 ml)", 2000), ("Şalgam Suyu", 2500),
]
OPTION_GROUPS = [
    ("İçecek Seçimi", ["Ayran", "Kola", "Şalgam", "Su"]),
    ("Ekstra", ["Közlenmiş Biber", "Ekstra Lavaş", "Yoğurt", "Acılı Ezme"]),
    ("Porsiyon", ["Tek", "1,5 Porsiyon", "Duble"]),
    ("Pişme Derecesi", ["Az pişmiş", "Orta", "İyi pişmiş"]),
    ("Soslar", ["Acı sos", "Sarımsaklı yoğurt", "Nar ekşisi"]),
]
PRODUCT_NOTES = ["Acısız olsun", "Soğansız lütfen", "Bol maydanozlu", "Ekmeği ayrı koyun", None, None]


def option(group, pid):
    header, names = group
    picked = rng.sample(names, rng.choice([1, 1, 2]))
    return {"headerId": rng.randint(100, 999), "headerName": header,
            "itemNames": picked[0] if len(picked) == 1 else picked,
            "productId": pid, "price": rng.choice([0, 0, 500, 1500]), "amount": 1}


def product(i):
    name, price = rng.choice(PRODUCTS)
    pid = 700100 + PRODUCTS.index((name, price))
    amount = rng.choice([1, 1, 1, 2, 3])
    p = {"productId": pid, "name": name, "imageUrl": f"https://cdn.example.invalid/p/{pid}.jpg",
         "categoryName": rng.choice(["Kebaplar", "Çorbalar", "Tatlılar", "İçecekler", "Pideler"]),
         "productDescription": f"{name}, günlük taze malzemeyle hazırlanır; servis: lavaş, közlenmiş domates ve biber.",
         "vatRate": 10, "price": price, "amount": amount, "totalPrice": price * amount}
    note = rng.choice(PRODUCT_NOTES)
    if note is not None or rng.random() < 0.5:
        p["note"] = note
    groups = rng.sample(OPTION_GROUPS, rng.randint(0, 3))
    p["options"] = [option(g, 700500 + 10 * i + k) for k, g in enumerate(groups)]
    return p


def order(n):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    products = [product(i) for i in range(rng.randint(5, 11))]
    total = sum(p["totalPrice"] for p in products)
    created = 1733140000000 + n * 61000
    return {
        "id": 98765400 + n, "orderNumber": f"VLN-{240000 + n}", "storeId": 1201,
        "storeName": "Lezzet Durağı Kadıköy", "status": "WAITING_FOR_APPROVAL",
        "userId": 5550100 + n, "customerFullName": f"{first} {last}",
        "phoneNumber": f"+90 5{rng.randint(30, 59)} {rng.randint(100, 999)} {rng.randint(10, 99)} {rng.randint(10, 99)}",
        "address": f"{rng.choice(STREETS)} No:{rng.randint(1, 120)} D:{rng.randint(1, 20)} Kadıköy/İstanbul",
        "addressDirection": rng.choice(DIRECTIONS),
        "latitude": 40.98 + rng.random() / 100, "longitude": 29.02 + rng.random() / 100,
        "description": f"{len(products)} ürün, {first} {last}",
        "orderNote": rng.choice(NOTES),
        "totalPrice": total, "discountedPrice": total - rng.choice([0, 0, 1000, 2500]),
        "contactlessDelivery": rng.random() < 0.3, "ringDoorbell": rng.random() < 0.7,
        "saveGreen": rng.random() < 0.5,
        "paymentType": rng.choice(["ONLINE_CARD_PAYMENT", "CASH_ON_DELIVERY", "CARD_ON_DELIVERY"]),
        "deliveryProvider": rng.choice(["VELNAR_COURIER", "RESTAURANT_COURIER"]),
        "courierName": f"{rng.choice(FIRST)} {rng.choice(LAST)}",
        "createdAt": created,
        "orderApproval": {"status": "PENDING", "createdAt": created + 4000, "approvedBy": None},
        "products": products,
    }


reply = {"success": True, "message": None,
         "data": {"storeId": 1201, "pendingOrderDetailsDTOS": [order(n) for n in range(20)]}}
out = pathlib.Path(__file__).resolve().parent.parent / "tests/fixtures/pending_20_orders.json"
out.write_text(json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
print(out, out.stat().st_size, "bytes")
