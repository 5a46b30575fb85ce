#!/usr/bin/env bash
# A private PipeWire for tests, as desktops run it: pipewire, wireplumber as its session manager
# and pipewire-pulse as the PulseAudio server, started by hand (no systemd) with their own
# runtime, config and state folders and a D-Bus session bus of their own. Like
# pulse-server.sh: one null sink "dormel_test" (module-null-sink, the default sink), the
# PulseAudio socket at DIR/native, the pid of the PulseAudio server in DIR/runtime/pid.
#
#   pipewire-server.sh start DIR   start it; returns once the sink is the default
#   pipewire-server.sh stop DIR    stop it (also when paused with SIGSTOP) and remove DIR
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/daemons.sh"

cmd=${1:-}
dir=${2:-}
if [[ ($cmd != start && $cmd != stop) || -z $dir ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")

isolate() {
  export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime PIPEWIRE_RUNTIME_DIR=$dir/runtime
  export PULSE_RUNTIME_PATH=$dir/runtime XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
  export PULSE_SERVER=unix:$dir/native DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
  unset DISPLAY WAYLAND_DISPLAY PIPEWIRE_REMOTE
}

configure() {
  mkdir -p "$dir/config/pipewire/pipewire-pulse.conf.d"
  cat >"$dir/config/pipewire/pipewire-pulse.conf.d/dormel-test.conf" <<EOF
pulse.properties = {
  server.address = [ "unix:$dir/native" ]
}
EOF
}

# Runs a daemon in the background, its output in DIR/log, its pid in DIR/pids.
daemon() {
  setsid "$@" >>"$dir/log" 2>&1 </dev/null &
  echo $! >>"$dir/pids"
  echo $!
}

# Waits until the socket at $1 exists.
await_socket() {
  for _ in $(seq 100); do
    if [[ -S $1 ]]; then return 0; fi
    sleep 0.1
  done
  echo "pipewire-server.sh: no socket at $1" >&2
  return 1
}

start() {
  mkdir -p "$dir"/{home,runtime,config,state}
  chmod 700 "$dir" "$dir/runtime"
  isolate
  configure
  # Each daemon gives up at once when the one before it does not answer yet.
  daemon dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null
  await_socket "$dir/bus"
  daemon pipewire >/dev/null
  await_socket "$dir/runtime/pipewire-0"
  daemon wireplumber >/dev/null
  daemon pipewire-pulse >"$dir/runtime/pid"
  await_socket "$dir/native"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  # As in pulse-server.sh, no stand-in sink appears when the last one goes.
  pactl unload-module module-always-sink 2>>"$dir/log" || true
  # The sink is a module of the PulseAudio server, as with PulseAudio, so that tests can unload
  # and load it the same way. PipeWire makes a new sink the default a moment later.
  pactl load-module module-null-sink sink_name=dormel_test sink_properties=device.description=Dormel-Test \
    >/dev/null 2>>"$dir/log" || true
  pactl set-default-sink dormel_test 2>>"$dir/log" || true
  for _ in $(seq 100); do
    if [[ $(pactl get-default-sink 2>/dev/null) == dormel_test ]]; then return 0; fi
    sleep 0.1
  done
  echo "pipewire-server.sh: the server at $dir does not answer with its sink" >&2
  cat "$dir/log" >&2 || true
  return 1
}

stop() {
  local pids=() order=() i
  if [[ -f $dir/pids ]]; then mapfile -t pids <"$dir/pids"; fi
  # The PulseAudio server first, so that clients see it go before the graph.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do order+=("${pids[i]}"); done
  stop_daemons "${order[@]}"
  rm -rf "$dir"
}

"$cmd"
