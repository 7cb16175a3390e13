#!/usr/bin/env bash
# The README's board screenshots: the demo under a private Xvfb display with
# orders arriving every one to two seconds. Takes, into docs/: the board with
# 60 orders scrolled and the new-orders marker; then, after a restart with one
# store's API key spoiled and orders coming seldom, the failing store's row,
# the details dialog after "Hazırlandı" and the copy "Yazdır" printed. Starts the demo afresh (PELMORA_DEMO_FRESH)
# and stops everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
docs="$root/docs"
demo="$root/.run/demo"
run=$(mktemp -d /tmp/pelmora-shots.XXXXXX)

xvfb_pid="" demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
    kill -TERM "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  demo_pid=""
}
cleanup() {
  stop_demo
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

# A display number nobody uses.
n=77
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x740x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

sql() { "$root/scripts/mariadb.sh" client "$demo/db" oturum -N -e "$1" 2>/dev/null; }
orders() { sql "SELECT COUNT(*) FROM z_velnar" || echo 0; }
shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"; echo "shots: $1"; }
start_demo() {
  bash "$root/scripts/demo.sh" >>"$run/demo.out" 2>&1 &
  demo_pid=$!
  for _ in $(seq 1 600); do
    xdotool search --name VezaraZiriz >/dev/null 2>&1 && break
    sleep 0.5
  done
}
wait_orders() {  # at least $1 orders in the mirror (a bounded wait)
  for _ in $(seq 1 900); do [ "$(orders)" -ge "$1" ] && return 0; sleep 1; done
  return 1
}

PELMORA_DEMO_FRESH=1 PELMORA_DEMO_ARRIVALS=1-2 start_demo
wait_orders 60
count=$(orders)
sleep 3
# Scrolled: the pointer over the cards, the wheel turned four notches.
xdotool mousemove 640 400
xdotool click --repeat 4 --delay 100 5
sleep 2
shot "$docs/board_scrolled.png"
# New orders while the pointer rests on the cards: the marker counts them.
wait_orders $((count + 3))
sleep 2
shot "$docs/board_new_orders.png"
# Back to the top with a click on the marker, pointer moved off the cards.
xdotool mousemove 100 700
xdotool key Home
sleep 2

# A store whose API key the platform refuses: its row and the header say so.
last=$(sql "SELECT MAX(id) FROM company.z_velnar_gourmet")
key=$(sql "SELECT xApikey FROM company.z_velnar_gourmet WHERE id=$last")
sql "UPDATE company.z_velnar_gourmet SET xApikey='spoiled-key' WHERE id=$last"
stop_demo
# Orders now come seldom, so the cards stay put for the clicks below.
PELMORA_DEMO_ARRIVALS=900-1200 start_demo
sleep 25
shot "$docs/board_failing_store.png"

# The details dialog on the newest approved order of the working store:
# "Hazırlandı", then "Yazdır". The dialog sits at (152, 38) without a window manager.
row=$(sql "SELECT COUNT(*) FROM z_velnar WHERE Id > (SELECT MAX(Id) FROM z_velnar
  WHERE orderStatus IN (1025, 1030) AND storeId = 700001)")
xdotool mousemove 100 720
xdotool mousemove 570 $((34 + 22 * row + 6)) click 1
sleep 4
xdotool mousemove 219 258 click 1
sleep 5
shot "$docs/order_details_sent.png"
mark="$run/mark"
touch "$mark"
xdotool mousemove 802 258 click 1
# Tickets of orders still waiting may print meanwhile: the copy is the one
# whose first line (its banner) sits highest on the page.
sleep 8
copy=$(for f in $(find "$demo/tickets" -name '*.pdf' -newer "$mark"); do
  pdftoppm -gray -r 40 -f 1 -l 1 "$f" >"$run/probe.pgm" 2>/dev/null || continue
  python3 - "$run/probe.pgm" "$f" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, pos = [], 0
while len(fields) < 4:  # P5 width height maxval
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
w, h = int(fields[1]), int(fields[2])
pix = data[pos + 1:]
first = next((y for y in range(h) if min(pix[y * w:(y + 1) * w]) < 128), h)
print(first, sys.argv[2])
PY
done | sort -n | head -1 | cut -d' ' -f2-)
pdftoppm -png -r 300 -f 1 -l 1 -x 0 -y 0 -W 640 -H 1020 "$copy" "$run/copy"
cp "$run"/copy*.png "$docs/ticket_copy.png"
echo "shots: $docs/ticket_copy.png"
# The store's key back, as the demo made it.
sql "UPDATE company.z_velnar_gourmet SET xApikey='$key' WHERE id=$last"
stop_demo
