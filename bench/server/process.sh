#!/usr/bin/env bash
# The running program as a whole: resident memory after start, CPU used while idle, and the
# throughput and latency of GET /api/status under wrk on loopback. Port 8091 must be free.
#
#   bench/server/process.sh BINARY [IDLE_SECONDS=60] [WRK_SECONDS=10]
set -euo pipefail
bin=$(realpath "$1")
idle=${2:-60}
load=${3:-10}
work=$(mktemp -d /tmp/dormel-bench.XXXXXX)
mkdir -p "$work/bin"
printf '#!/bin/sh\n' > "$work/bin/xdg-open" && chmod +x "$work/bin/xdg-open"
LOCALAPPDATA=$work/local XDG_CONFIG_HOME=$work/config PATH=$work/bin:$PATH "$bin" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
until curl -sf -o /dev/null http://127.0.0.1:8091/api/status; do sleep 0.05; done

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
echo "RSS after start: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
before=$(ticks)
sleep "$idle"
after=$(ticks)
echo "idle CPU over ${idle}s: $(( (after - before) * 1000 / hz )) ms ($(awk -v t=$((after - before)) -v h="$hz" -v s="$idle" 'BEGIN {printf "%.3f%%", 100 * t / h / s}'))"
echo "RSS after ${idle}s idle: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"

for conns in 1 10 50; do
  echo "== wrk GET /api/status, $conns connections, ${load}s"
  wrk -t"$(( conns < 2 ? conns : 2 ))" -c"$conns" -d"${load}s" --latency http://127.0.0.1:8091/api/status | sed -n '/Latency/,/Transfer/p'
done
echo "RSS after load: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
