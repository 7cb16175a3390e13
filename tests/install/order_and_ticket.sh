# shellcheck shell=bash
# Sourced by the installation tests (chroot_test.sh, wine_install_test.sh):
# waits until the installed program has imported an order into the test
# database and a ticket came out of the cups-pdf queue as a PDF, or the
# program ended, for at most <seconds> (an outer bound for a busy machine).
#   wait_for_order_and_ticket <mariadb dir> <tickets dir> <program pid> <seconds>
# Sets $imported (rows in oturum.z_velnar) and $tickets (PDF files); status 0
# once both are there.
wait_for_order_and_ticket() {
  local db=$1 out=$2 pid=$3 until=$((SECONDS + $4))
  local mariadb
  mariadb=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/mariadb.sh
  imported=0
  tickets=0
  while [ "$SECONDS" -lt "$until" ]; do
    imported=$("$mariadb" client "$db" -N -B -e "SELECT COUNT(*) FROM oturum.z_velnar" 2>/dev/null ||
      echo 0)
    tickets=$(find "$out" -name '*.pdf' 2>/dev/null | wc -l)
    [ "$imported" -ge 1 ] && [ "$tickets" -ge 1 ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
