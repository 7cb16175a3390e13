# Sourced by the test scripts: a run folder with a private MariaDB (the POS
# schema loaded) and a private print scheduler, both stopped and the folder
# removed when the script exits, however it exits.
#   start_test_services <name>   sets $run, exports the services' settings
#   print_reports <dir> <title>  prints every report in <dir>; status 1 if any

start_test_services() {
  run=$(mktemp -d "/tmp/pelmora-$1.XXXXXX")
  # shellcheck disable=SC2317
  cleanup() {
    "$root/scripts/cups.sh" stop "$run/cups" || true
    "$root/scripts/mariadb.sh" stop "$run/db" || true
    rm -rf "$run"
  }
  trap cleanup EXIT
  # Whatever a test leaves in the temporary folder goes with the run's folder.
  mkdir -p "$run/tmp" "$run/runtime"
  chmod 700 "$run/runtime"
  export TMPDIR="$run/tmp" XDG_RUNTIME_DIR="$run/runtime"

  "$root/scripts/mariadb.sh" start "$run/db"
  "$root/scripts/mariadb.sh" load "$run/db" "$root/tests/fixtures/pos_schema.sql"
  # shellcheck disable=SC1091
  source "$run/db/env"
  # The private print scheduler of the ticket tests (its filters run as lp).
  chmod 755 "$run"
  "$root/scripts/cups.sh" start "$run/cups" >/dev/null
  # shellcheck disable=SC1091
  source "$run/cups/env"
}

print_reports() {
  compgen -G "$1/*" >/dev/null || return 0
  echo "$2:" >&2
  for f in "$1"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  return 1
}
