#!/usr/bin/env bash
# Installs what the tests need, checks the include layers, the names and the layout of the C++ files and
# that the place tables are what scripts/make-places.mjs makes (scripts/check-places.sh), lints
# the dashboard's scripts and checks their layout (scripts/check-web.sh), builds
# Dormel for Linux and Windows (CMakePresets.json, warnings as errors), and runs every test: the
# Linux unit tests (with the end-to-end tests of the binary, its tray over D-Bus, and the audio
# tests once more against PipeWire), the dashboard in headless Chromium, the same unit tests
# under the address/undefined and thread sanitizers, and the Windows unit tests under Wine.
#
# The builds use every core one after the other; each group of tests starts as soon as its build
# is done and runs beside the next builds, in a network namespace of its own (the programs under
# test all want 127.0.0.1:8091). A group's output is shown when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

logs=$(mktemp -d /tmp/dormel-test-logs.XXXXXX)
declare -A group_pid
started=$SECONDS

# Runs a group of tests (a function below) in the background, in a network namespace of its own.
start_group() {
  local name=$1
  printf '\n== %s: started at %ds, beside the builds\n' "$name" $((SECONDS - started))
  setsid sh tests/support/netns.sh bash "$root/scripts/test.sh" --group "$name" >"$logs/$name.log" 2>&1 &
  group_pid[$name]=$!
}

# Groups still running when this script stops on a failure are stopped with it.
stop_groups() {
  local pid
  for pid in "${group_pid[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_groups EXIT

# Waits for a group, shows what it printed, and stops everything if it failed.
finish_group() {
  local name=$1 rc=0
  wait "${group_pid[$name]}" || rc=$?
  step "$name: ended at $((SECONDS - started))s"
  cat "$logs/$name.log"
  if ((rc != 0)); then
    echo "$name FAILED (exit status $rc)" >&2
    exit "$rc"
  fi
}

linux_tests() {
  step "Linux tests"
  ctest --test-dir build --output-on-failure -j "$jobs"
  step "Debian package: lintian, install, run, purge"
  bash tests/package/deb_test.sh build
  step "Dashboard in headless Chromium"
  [[ -x build/dormel ]] || { echo "build/dormel is missing after the Linux build" >&2; exit 1; }
  (cd tests/web && node --test dashboard.test.js)
}

asan_tests() {
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

names() {
  bash scripts/check-names.sh
}

tsan_tests() {
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"
}

wine_tests() {
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/dormel-wine.XXXXXX)
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  wineboot --init >/dev/null 2>&1 || true
  # ICU's Umm al-Qura dates from the Linux build, for the Windows build's own table to agree with.
  local icu_dates=$WINEPREFIX/umalqura-dates.txt
  build/tests/support/umalqura_icu dates 1882-11-12 2174-11-25 >"$icu_dates"
  export DORMEL_UMALQURA_DATES="Z:${icu_dates//\//\\}"
  ctest --test-dir build-win --output-on-failure
  # Dormel.exe itself, with its tray on a virtual display; then its mute cycle on the virtual
  # audio endpoint (build-win/tests/mmdevapi.dll, put in the prefix's system32 and chosen with
  # WINEDLLOVERRIDES=mmdevapi=n by the script).
  xvfb-run -a python3 tests/wine/dormel_exe_test.py --exe build-win/Dormel.exe
  xvfb-run -a python3 tests/wine/mute_cycle_test.py --exe build-win/Dormel.exe
}

if [[ ${1:-} == --group ]]; then
  "${2//-/_}"
  exit
fi

bash scripts/install-deps.sh

step "Include layers, C++ layout, the place tables against their packages, and the web scripts' lint and layout"
bash scripts/check-layers.sh
bash scripts/check-places.sh
bash scripts/check-format.sh
bash scripts/check-web.sh

step "Linux build"
cmake --preset linux >/dev/null
cmake --build build -j "$jobs"
start_group linux-tests

step "Windows build"
# Through ccache, so that the reproducibility check's second build reuses these objects.
export CCACHE_BASEDIR=$root
cmake --preset windows >/dev/null
cmake --build build-win -j "$jobs"
start_group wine-tests

step "Windows zip, made twice and compared"
bash tests/package/zip_repro_test.sh build-win

step "Address and undefined-behaviour sanitizers: build"
cmake --preset asan >/dev/null
cmake --build build-asan -j "$jobs"
start_group asan-tests

step "Thread sanitizer: build"
cmake --preset tsan >/dev/null
cmake --build build-tsan -j "$jobs"
start_group tsan-tests
start_group names

step "Fuzzing (bounded)"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash scripts/fuzz.sh

finish_group linux-tests
finish_group wine-tests
finish_group asan-tests
finish_group tsan-tests
finish_group names
step "all tests passed in $((SECONDS - started))s"
