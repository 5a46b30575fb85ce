#!/usr/bin/env bash
# The month archive at scale, measured on the running program: start-up time and resident
# memory with TABLES stored tables, then the latency of GET /api/status under wrk while uploads
# run back to back, and the memory afterwards. Port 8091 must be free (run it inside
# `unshare -n sh -c 'ip link set lo up; ...'`).
#
#   bench/store/archive.sh BINARY [TABLES=1000] [LOAD_SECONDS=10]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "$1")
tables=${2:-1000}
load=${3:-10}
work=$(mktemp -d /tmp/dormel-archive-bench.XXXXXX)
mkdir -p "$work/bin"
printf '#!/bin/sh\n' > "$work/bin/xdg-open" && chmod +x "$work/bin/xdg-open"
python3 "$here/make_archive.py" "$work/local/Dormel" "$tables"
echo "months.json: $tables tables, $(stat -c %s "$work/local/Dormel/months.json") bytes"

pid=
uploader=
cleanup() {
  [ -n "$uploader" ] && kill "$uploader" 2>/dev/null || true
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start() {
  local t0 t1
  t0=$(date +%s%N)
  LOCALAPPDATA=$work/local XDG_CONFIG_HOME=$work/config HOME=$work PATH=$work/bin:$PATH "$bin" 2>/dev/null &
  pid=$!
  until curl -sf -o /dev/null http://127.0.0.1:8091/api/status; do sleep 0.002; done
  t1=$(date +%s%N)
  echo "start-up to first status answer: $(( (t1 - t0) / 1000000 )) ms"
  echo "stored tables listed: $(curl -sf http://127.0.0.1:8091/api/months | grep -o '"version"' | wc -l)"
  echo "RSS after start: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

csv=$work/table.csv
{
  echo "Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha"
  for d in $(seq 1 31); do printf '2031-03-%02d,05:%02d,06:20,12:20,15:45,18:%02d,19:40\n' "$d" "$d" "$d"; done
} > "$csv"

start
echo "== wrk GET /api/status, 1 connection, ${load}s, idle"
wrk -t1 -c1 -d"${load}s" --latency http://127.0.0.1:8091/api/status | sed -n '/Latency Distribution/,/99%/p'
(
  n=0
  while :; do
    curl -sf -o /dev/null -F region=qa-doha -F "file=@$csv;filename=march.csv" http://127.0.0.1:8091/api/upload
    n=$((n + 1))
    echo "$n" > "$work/uploads"
  done
) &
uploader=$!
echo "== wrk GET /api/status, 1 connection, ${load}s, uploads running"
wrk -t1 -c1 -d"${load}s" --latency http://127.0.0.1:8091/api/status | sed -n '/Latency/,/requests in/p'
kill "$uploader" && wait "$uploader" 2>/dev/null || true
uploader=
echo "uploads during the load: $(cat "$work/uploads" 2>/dev/null || echo 0)"
echo "RSS after load: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
stop
echo "== second start, after the uploads"
start
