#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/<target>/ from realistic replies.
Each target reads its numbers from the end of the input (FuzzedDataProvider),
so the seeds carry a few trailing bytes after the reply text."""
import json
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent
fixtures = root.parent / "tests/fixtures"
corpus = root / "corpus"

order_full = (fixtures / "order_three_products.json").read_bytes().strip()
pending = json.loads((fixtures / "pending_20_orders.json").read_text(encoding="utf-8"))
orders = [json.dumps(o, ensure_ascii=False, separators=(",", ":")).encode()
          for o in pending["data"]["pendingOrderDetailsDTOS"][:4]]
pending_small = json.dumps({"success": True, "data": {"pendingOrderDetailsDTOS":
                            pending["data"]["pendingOrderDetailsDTOS"][:2]}},
                           ensure_ascii=False, separators=(",", ":")).encode()
store_detail = (b'{"success":true,"data":{"id":1201,"storeName":"Lezzet Dura\xc4\x9f\xc4\xb1",'
                b'"storeGroupId":"77","warehouseId":88,"integrationIsActive":true,"active":false}}')
odd_orders = [
    b'{"id":"123","orderNote":null,"customerFullName":"Dr. Ali","addressDirection":"B","address":"A",'
    b'"products":[{"options":[{"headerName":"A","itemNames":["x","y"],"productId":9}],"productId":1,"amount":2}]}',
    b'{"id":1,"products":[{"productId":1,"note":"a}b","amount":1},{"productId":2,"amo',
    b'{"totalPrice":2147483648,"discountedPrice":-1,"orderApproval":{"createdAt":99999999999999999999,',
]
# What customers type into the texts: brackets and escaped quotes, which are
# text inside a string and must not end or open a block.
hostile_chars = [b"[", b"]", b"{", b"}", b'\\"', b"\\\\"]
hostile_fields = [b'"customerFullName":"', b'"orderNote":"', b'"address":"',
                  b'"addressDirection":"', b'"description":"', b'"note":"']


def hostile(order, field, char):
    at = order.index(field) + len(field)
    return order[:at] + b"Ali " + char + b" Er " + order[at:]


hostile_orders = [hostile(order_full, f, c) for c in hostile_chars for f in hostile_fields]
hostile_pending = []
for c in hostile_chars:
    second = order_full
    for f in hostile_fields:
        second = hostile(second, f, c)
    hostile_pending.append(b'{"success":true,"data":{"pendingOrderDetailsDTOS":[' +
                           b",".join([order_full, second, order_full, order_full]) + b"]}}")
summaries = [
    b'{"success":true,"data":{"id":98765432,"status":"Approved","storeId":1201}}',
    b'{"data":{"id":"4711","status":" collection_approved ","x":1}}',
    b'{"data":{"id":2147483648,"status":"DELIVERED"},"id":1}',
    b'{"success":false,"message":"Order not found"}',
]
texts = [
    "Şişli Güneş İğdır ığüöçş ÇÖÜ € ’ — 😀".encode(),
    "Köşedeki eczanenin üstü, 3. kat".encode("cp1254"),
    b"a\xf1\x80\x80\xe1\x80\xc2b\x80c\x80\xbfd\xed\xa0\x80\xf4\x90\x80\x80\xc5",
    "Zili çalmayın".encode("utf-16-le") + b"\x00\xd8\x41\x00",
]


def write(target, seeds):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for i, seed in enumerate(seeds):
        (folder / f"seed_{i:02d}").write_bytes(seed)


tail_order = struct.pack("<I", 4711)
write("order_parse", [o + tail_order for o in [order_full, *orders, *odd_orders,
                                                *hostile_orders]])
write("summary_stat", [s + struct.pack("<Ii", 98765432, 1025) for s in summaries])
# Scanner inputs: key, an escaped end mark, the text, then stop/bracket/size/width bytes.
scanner = []
for key, text in [(b"pendingOrderDetailsDTOS", pending_small), (b"products", order_full),
                  (b'"id"', order_full), (b"note", orders[1]), (b"headerName", orders[2]),
                  (b"active", store_detail), (b"storeGroupId", store_detail)]:
    scanner.append(key + b"\\ " + text + b"\x2c\x01\x01\x14\x2c")
# Read from the end: stop ',' (odd byte), '[' (odd) or '{' (even), size hint 20, width 40.
for text in hostile_pending:
    for key, bracket in [(b"pendingOrderDetailsDTOS", b"\x01"), (b"products", b"\x01"),
                         (b"orderApproval", b"\x00")]:
        scanner.append(key + b"\\ " + text + b"\x28\x18" + bracket + b"\x01")
write("scanner", scanner)
write("text_codec", [t + b"\x00\x01" for t in texts])
