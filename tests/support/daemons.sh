# Sourced by the audio server scripts: stopping the daemons they started.

# The process runs and is not a zombie.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# Wakes each process (it may be paused with SIGSTOP) and asks it to end, in the order given;
# then gives each five seconds before it is killed.
stop_daemons() {
  local pid
  for pid in "$@"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    for _ in $(seq 50); do
      running "$pid" || break
      sleep 0.1
    done
    if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
}
