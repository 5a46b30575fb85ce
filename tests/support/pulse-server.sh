#!/usr/bin/env bash
# A private PulseAudio server for tests: one null sink "dormel_test" (the default sink), its
# socket at DIR/native (server address unix:DIR/native), and nothing shared with any other
# PulseAudio on the machine: own runtime, state and config folders, no D-Bus, no autospawn.
# Works as root: in user mode (--system=false) PulseAudio only warns about root.
#
#   pulse-server.sh start DIR   start it; returns once it answers
#   pulse-server.sh stop DIR    stop it (also when paused with SIGSTOP) and remove DIR
#
# With DORMEL_AUDIO_SERVER=pipewire the same server is played by PipeWire with its PulseAudio
# server (pipewire-server.sh), so every test that uses this script runs against either.
set -euo pipefail

case ${DORMEL_AUDIO_SERVER:-pulseaudio} in
  pulseaudio) ;;
  pipewire) exec bash "$(dirname "${BASH_SOURCE[0]}")/pipewire-server.sh" "$@" ;;
  *) echo "pulse-server.sh: unknown DORMEL_AUDIO_SERVER \"$DORMEL_AUDIO_SERVER\"" >&2; exit 2 ;;
esac

source "$(dirname "${BASH_SOURCE[0]}")/daemons.sh"

cmd=${1:-}
dir=${2:-}
if [[ ($cmd != start && $cmd != stop) || -z $dir ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

isolate() {
  export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime PULSE_RUNTIME_PATH=$dir/runtime
  export XDG_CONFIG_HOME=$dir/config PULSE_STATE_PATH=$dir/state
  export PULSE_SERVER=unix:$dir/native
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
}

start() {
  mkdir -p "$dir"/{home,runtime,config,state}
  chmod 700 "$dir" "$dir/runtime"
  isolate
  pulseaudio -n --daemonize=yes --system=false --exit-idle-time=-1 \
    --realtime=no --high-priority=no --log-target="file:$dir/log" \
    --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    --load="module-null-sink sink_name=dormel_test sink_properties=device.description=Dormel-Test"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "pulse-server.sh: the server at $dir does not answer" >&2
  cat "$dir/log" >&2 || true
  return 1
}

stop() {
  if [[ -f $dir/runtime/pid ]]; then stop_daemons "$(<"$dir/runtime/pid")"; fi
  rm -rf "$dir"
}

"$cmd"
