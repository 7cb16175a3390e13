#!/usr/bin/env python3
"""Prints the table of bench/run.sh from the outputs in one folder: each
figure next to its floor or naive peer from the same run, the ratio, and the
target. Benchmarks it has no pairing for are listed on their own below."""
import json
import re
import sys
from pathlib import Path

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

results = Path(sys.argv[1])
runs = {}  # name -> benchmark entry
failed = []
for path in sorted(results.glob("*.json")):
    try:
        doc = json.loads(path.read_text())
    except (OSError, ValueError):
        failed.append(path.stem)
        continue
    medians = {}
    for b in doc.get("benchmarks", []):
        if b.get("run_type", "iteration") == "iteration":
            runs.setdefault(b["run_name"], b)  # the first repetition, until a median comes
        elif b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    runs.update(medians)
used = set()


def find(prefix):
    """The run whose name is `prefix` or starts with `prefix/`."""
    for name, b in runs.items():
        if name == prefix or name.startswith(prefix + "/"):
            used.add(name)
            if b.get("error_occurred"):
                failed.append(f"{name}: {b.get('error_message', 'error')}")
                return None
            return b
    return None


def seconds(b, per=1.0):
    return None if b is None else b["real_time"] * UNIT[b["time_unit"]] / per


def fmt_time(s):
    if s is None:
        return "-"
    if s >= 1:
        return f"{s:.2f} s"
    if s >= 1e-3:
        return f"{s * 1e3:.3f} ms"
    return f"{s * 1e6:.2f} us"


rows = []  # figure, measured, peer name, peer, ratio, target


def row(figure, measured, peer_name, peer, target, ratio=None):
    if ratio is None and measured is not None and peer:
        ratio = measured / peer
    rows.append(
        [
            figure,
            fmt_time(measured),
            peer_name,
            fmt_time(peer) if peer_name not in ("-", "") else "-",
            "-" if ratio is None else (f"{ratio:.2f}x" if ratio >= 0.1 else f"1/{1 / ratio:.0f}"),
            target,
        ]
    )


# Order parsing: 20 orders a reply.
library = seconds(find("BM_JsonLibraryParse"), 20)
row("split + parse a pending reply, per order", seconds(find("BM_SplitAndParse"), 20),
    "JSON library reads the reply (naive peer)", library, "none set")
row("  of which the split into orders, per order", seconds(find("BM_SplitPendingReply"), 20),
    "JSON library reads the reply (naive peer)", library, "none set")
row("  of which the parse of the orders, per order", seconds(find("BM_ParseOrders"), 20),
    "JSON library reads the reply (naive peer)", library, "none set")

# Missing stock at a chain's scale.
row("missing stock, first start (20,000 items)",
    seconds(find("BM_FirstStart_Indexed")),
    "plain list scans (naive peer)", seconds(find("BM_FirstStart_ListScans")), "none set")
row("missing stock, later start (20,000 more codes)",
    seconds(find("BM_LaterStart_Indexed")), "list scans: hours, not run", None, "none set")

# The database pattern.
bare = seconds(find("BM_BareConnectSelect1"))
row("start-up connection test", seconds(find("BM_ConnectionTest")),
    "bare connect + SELECT 1 (floor)", bare, "none set")
fallback = seconds(find("BM_ConnectionTestWithFallback"))
row("connection test, primary refused", fallback,
    "2 x bare connect + SELECT 1 (floor)", None if bare is None else 2 * bare, "none set")
for n in (1000, 10000):
    row(f"read {n:,} stock definitions", seconds(find(f"BM_ReadStockDefinitions/{n}")),
        "plain SELECT of the rows (floor)", seconds(find(f"BM_PlainSelectStocks/{n}")),
        "none set")

# The ticket worker's round, once a second, beside a year of past orders.
empty = find("BM_TicketRound/0")
for n in (100000, 300000):
    b = find(f"BM_TicketRound/{n}")
    row(f"ticket worker's round, {n:,} past orders (64 MB pool)", seconds(b),
        "the same round with an empty outbox", seconds(empty), "5 ms at most")
    if b:
        rows.append([f"  rows read / statements per round ({n:,} past orders)",
                     f"{b.get('rows read/round', 0):.1f} / {b.get('statements/round', 0):.1f}",
                     "the same with an empty outbox",
                     "-" if not empty else
                     f"{empty.get('rows read/round', 0):.1f} / {empty.get('statements/round', 0):.1f}",
                     "-", "as with an empty outbox"])
    if b and "rows left" in b:
        rows.append([f"  pruning {n:,} past orders to the retention",
                     f"{b['prune s']:.1f} s", "rows left / batches",
                     f"{b['rows left']:.0f} / {b['prune batches']:.0f}", "-",
                     "a week's orders left"])

# The platform over loopback HTTPS.
curl = seconds(find("BM_BareCurlExchange"))
row("one HTTPS exchange (store detail)", seconds(find("BM_OneExchange")),
    "bare libcurl exchange (floor)", curl, "none set")
row("one exchange, TLS session resumed", seconds(find("BM_OneExchange")),
    "the same with a full handshake", seconds(find("BM_OneExchangeFullHandshake")),
    "0.7x the full handshake")
row("one encrypted exchange (pending orders)", seconds(find("BM_EncryptedExchange")),
    "bare libcurl exchange (floor)", curl, "none set")
cycle = find("BM_WorkerCycleWithoutPauses")
exchanges = cycle.get("exchanges/cycle") if cycle else None
row("worker cycle, two stores, no pauses", seconds(cycle),
    f"{exchanges:.0f} bare exchanges (floor)" if exchanges else "bare exchanges (floor)",
    None if not (exchanges and curl) else exchanges * curl, "none set")

# The order import, 200 orders: the floor is counted and priced in the same run.
parse_cpu = None
pm = find("BM_ParseAndMatch")
if pm:
    parse_cpu = pm["cpu_time"] * UNIT[pm["time_unit"]] / 20
for arg, label in ((0, "20 customers"), (1, "a new customer each")):
    imp = find(f"BM_Import200/{arg}")
    if imp:
        per = imp["ms/order"] * 1e-3
        floor = imp["floor ms/order"] * 1e-3
        # The whole import holds the ticket's layout and the HTTPS approval,
        # which the database floor does not price; its database steps below do.
        row(f"import, per order, with ticket and HTTPS approval ({label})", per,
            "statements x round trip + commits x commit (floor)", floor, "none set")
        if "connections/order" in imp:
            rows.append([f"  connections opened per order ({label})",
                         f"{imp['connections/order']:.2f}", "statements per order",
                         f"{imp.get('statements/order', 0):.1f}", "-", "0.1 at most"])
        if "commits/order" in imp:
            rows.append([f"  commits per order ({label})", f"{imp['commits/order']:.2f}",
                         "round trip / commit, measured in the run",
                         f"{imp.get('round trip us', 0):.1f} us / {imp.get('commit us', 0):.1f} us",
                         "-", "fewer than 6"])
        if parse_cpu is not None:
            rows.append([f"parse + match CPU, per order ({label})", fmt_time(parse_cpu),
                         "share of the per-order time", "-", f"{parse_cpu / per * 100:.2f} %",
                         "under 2 %"])
    steps = find(f"BM_Import200Steps/{arg}")
    if steps:
        row(f"import's database time, per order ({label})",
            steps["db steps ms/order"] * 1e-3,
            "statements x round trip + commits x commit (floor)",
            steps["db steps floor ms/order"] * 1e-3, "1.3x the floor")
        if "commits/order" in steps:
            rows.append([f"  its statements and commits per order ({label})",
                         f"{steps['statements/order']:.1f} / {steps['commits/order']:.2f}",
                         "round trip / commit, measured in the run",
                         f"{steps.get('round trip us', 0):.1f} us / {steps.get('commit us', 0):.1f} us",
                         "-", "none set"])
few = find("BM_NewCustomerAccounts/1000")
many = find("BM_NewCustomerAccounts/200000")
for accounts, b in ((1000, few), (200000, many)):
    if b:
        row(f"import of a new customer's order, {accounts:,} accounts", b["ms/order"] * 1e-3,
            "statements x round trip + commits x commit (floor)", b["floor ms/order"] * 1e-3,
            "none set")
if few and many:
    row("new customer: 200,000 accounts against 1,000", many["ms/order"] * 1e-3,
        "the same with 1,000 accounts", few["ms/order"] * 1e-3, "1.2x")
cycles = find("BM_Import200WorkerCycles")
if cycles:
    rows.append(["import through whole worker cycles, per order",
                 fmt_time(cycles["ms/order"] * 1e-3), "-", "-", "-", "none set"])
for name in list(runs):
    if name.startswith(("BM_ConnectSelect1", "BM_Select1OnOpenConnection", "BM_SingleOperation")):
        used.add(name)  # parts of the import's floor, printed in its own summary

# The board and the ticket.
row("board paint, 300 orders and 50 stores, 1024x740", seconds(find("BM_PaintBoard")),
    "bare fill of the same image (floor)", seconds(find("BM_BareFill")), "8 ms at most")
row("  paint and show (copy to the window's surface)", seconds(find("BM_PaintAndShow")),
    "bare fill of the same image (floor)", seconds(find("BM_BareFill")), "none set")
row("  board lists copied under the lock (the worker's wait)",
    seconds(find("BM_CopyUnderLock")), "-", None, "none set")
row("ticket layout, 10 products with 2 options each", seconds(find("BM_TicketLayout")),
    "-", None, "none set")
row("ticket on a file: queue, up to the spooler's answer",
    seconds(find("BM_TicketOnAFileQueue")), "-", None, "none set")

# New-order latency, 100 orders, pauses scaled 1/50 alike in every run.
lat = {}
for open_orders in (0, 200):
    for layout in (0, 1):
        b = find(f"BM_NewOrderLatency/{open_orders}/{layout}")
        lat[(open_orders, layout)] = b
for layout, label in ((1, "own sync worker"), (0, "sync inside the intake, as before")):
    base, busy = lat[(0, layout)], lat[(200, layout)]
    for pct in ("p50", "p95"):
        if base and busy and f"{pct} ms" in busy:
            rows.append([f"new-order latency {pct}, 200 open orders ({label})",
                         fmt_time(busy[f"{pct} ms"] * 1e-3), "the same with 0 open orders",
                         fmt_time(base[f"{pct} ms"] * 1e-3),
                         f"{busy[f'{pct} ms'] / base[f'{pct} ms']:.2f}x",
                         "1.1x at p95" if layout == 1 and pct == "p95" else "-"])

# New-order latency beside the kitchen printer: a queue that refuses jobs for
# the whole run with 50 tickets waiting, next to one that takes them, at one
# and five stores; the retries in the intake cycle (before) or on the ticket
# worker (after), all in the same run.
for stores in (1, 5):
    for worker, label in ((0, "retries in the intake cycle, as before"),
                          (1, "ticket worker with back-off")):
        healthy = find(f"BM_NewOrderLatencyPrinter/{stores}/0/{worker}")
        refusing = find(f"BM_NewOrderLatencyPrinter/{stores}/1/{worker}")
        if healthy and refusing and "p95 ms" in refusing:
            rows.append([f"new-order p95, queue refusing, 50 waiting, {stores} store(s) ({label})",
                         fmt_time(refusing["p95 ms"] * 1e-3), "the same with a healthy queue",
                         fmt_time(healthy["p95 ms"] * 1e-3),
                         f"{refusing['p95 ms'] / healthy['p95 ms']:.2f}x",
                         "1.1x" if worker == 1 else "-"])

# Start-up, from its script: the sample, and a chain's 20,000-item menu.
startup = results / "startup.txt"
if startup.exists():
    text = startup.read_text()
    for setup, label, target in (("sample", "sample data", "50 ms"),
                                 ("menu", "20,000-item menu", "300 ms")):
        wall = re.search(setup + r": process start to board .*median (\d+) ms", text)
        own = re.search(setup + r": main thread CPU to board \(own time\): mean ([\d.]+) ms", text)
        rows.append([f"start to board, the bridge's own time ({label})",
                     f"{own.group(1)} ms" if own else "-", "wall median (incl. pauses)",
                     f"{wall.group(1)} ms" if wall else "-", "-", target])

header = ["figure", "measured", "floor or naive peer (same run)", "peer", "ratio", "target"]
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
line = "  ".join("-" * w for w in widths)
print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
print(line)
for r in rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))

others = [n for n in runs if n not in used]
if others:
    print("\nother benchmarks (no pairing known to this table):")
    for n in others:
        b = runs[n]
        print(f"  {n}: {fmt_time(seconds(b))}")
if failed:
    print("\nfailed or unreadable: " + "; ".join(failed))
