#!/usr/bin/env bash
# A private CUPS scheduler on its own socket, for tests and the demo. The
# system's scheduler is never used or touched.
#   cups.sh start <dir>                     starts cupsd with its folders under <dir>,
#                                           writes <dir>/env and prints CUPS_SERVER=<socket>;
#                                           PELMORA_CUPS_KEEP_JOBS=1 keeps every job and document
#   cups.sh add-pdf <dir> <queue> <outdir>  a cups-pdf queue writing <outdir>/<job title>-job_<id>.pdf
#   cups.sh add-file <dir> <queue> <file>   a file: queue with the generic PDF driver (keeps
#                                           Qt's PDF and its text layer); every job overwrites <file>
#   cups.sh stop <dir>                      stops it and removes the cups-pdf settings it made
# cupsd must run as root: cups-pdf's backend is root-only.
set -euo pipefail

cmd=${1:?start, add-pdf, add-file or stop}
dir=${2:?folder}
# Filters and backends run as lp: they must reach the scheduler's folders
# whatever umask the caller set.
umask 022
mkdir -p "$dir"
chmod 755 "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/cups.sock"
export CUPS_SERVER="$sock"

case "$cmd" in
start)
  mkdir -p "$dir/etc/ppd" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/tmp"
  # Filters run as lp and write their temporary files here.
  chown root:lp "$dir/tmp" "$dir/spool"
  chmod 1770 "$dir/tmp"
  chmod 0710 "$dir/spool"
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
User lp
Group lp
SystemGroup root
FileDevice Yes
CONF
  # With PELMORA_CUPS_KEEP_JOBS=1 every job and its document stay until the
  # scheduler stops: the fault suite counts the tickets that came out. The
  # demo's scheduler, which runs for hours, keeps the usual history only.
  keep_jobs=
  if [ "${PELMORA_CUPS_KEEP_JOBS:-0}" = 1 ]; then
    keep_jobs=$'MaxJobs 0\nPreserveJobHistory Yes\nPreserveJobFiles Yes'
  fi
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $sock
Browsing No
WebInterface No
DefaultAuthType None
JobRetryLimit 0
LogLevel warn
$keep_jobs
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  rm -f "$sock"
  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >>"$dir/log/stdout" 2>&1 &
  # cupsd empties its StateDir when it stops: the pid lives beside it.
  echo $! >"$dir/cupsd.pid"
  # Up to three minutes: a busy machine starts the scheduler slowly.
  for _ in $(seq 1 3600); do
    if [ -S "$sock" ] && lpstat -r 2>/dev/null | grep -q "is running"; then
      printf 'export CUPS_SERVER=%q\n' "$sock" >"$dir/env"
      echo "CUPS_SERVER=$sock"
      exit 0
    fi
    kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "cupsd did not start within 3 minutes; see $dir/log" >&2
  kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
  exit 1
  ;;
add-pdf)
  queue=${3:?queue}
  out=${4:?output folder}
  mkdir -p "$out" "$dir/cups-pdf-spool"
  out=$(cd "$out" && pwd)
  chmod 0755 "$out"
  # cups-pdf reads /etc/cups/cups-pdf-<name>.conf whatever the ServerRoot: a
  # name of this scheduler's own, so two schedulers never share a file.
  name="pelmora-$(echo -n "$dir/$queue" | md5sum | cut -c1-12)"
  cat >"/etc/cups/cups-pdf-$name.conf" <<CONF
Out $out
AnonDirName $out
Spool $dir/cups-pdf-spool
Log $dir/log
TitlePref 1
Label 2
UserUMask 0022
CONF
  echo "/etc/cups/cups-pdf-$name.conf" >>"$dir/made-files"
  lpadmin -p "$queue" -E -v "cups-pdf:/$name" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  ;;
add-file)
  queue=${3:?queue}
  file=${4:?output file}
  lpadmin -p "$queue" -E -v "file:$file" -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd \
    -o PageSize=A4 -o print-scaling=none
  ;;
stop)
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    if kill "$pid" 2>/dev/null; then
      # Up to a minute, then a kill: no scheduler outlives its run.
      for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/cupsd.pid"
  fi
  if [ -f "$dir/made-files" ]; then
    xargs -r rm -f <"$dir/made-files"
    rm -f "$dir/made-files"
  fi
  ;;
*)
  echo "unknown command $cmd" >&2
  exit 2
  ;;
esac
