#!/usr/bin/env bash
# Installs what the tests need, checks the include layers and the layout of the C++ files, lints
# the dashboard's scripts and checks their layout (scripts/check-web.sh), builds
# Dormel for Linux and Windows (CMakePresets.json, warnings as errors), and runs every test: the
# Linux unit tests (with the end-to-end tests of the binary, its tray over D-Bus, and the audio
# tests once more against PipeWire), the dashboard in headless Chromium, the same unit tests
# under the address/undefined and thread sanitizers, and the Windows unit tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh

step() { printf '\n== %s\n' "$*"; }

step "Include layers, C++ layout, and the web scripts' lint and layout"
bash scripts/check-layers.sh
bash scripts/check-format.sh
bash scripts/check-web.sh

step "Linux build"
cmake --preset linux >/dev/null
cmake --build build -j "$jobs"

step "Linux tests"
ctest --test-dir build --output-on-failure -j "$jobs"

step "Debian package: lintian, install, run, purge"
bash tests/package/deb_test.sh build

step "Dashboard in headless Chromium"
[[ -x build/dormel ]] || { echo "build/dormel is missing after the Linux build" >&2; exit 1; }
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error && node --test dashboard.test.js)

step "Address and undefined-behaviour sanitizers"
cmake --preset asan >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "Thread sanitizer"
cmake --preset tsan >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"

step "Fuzzing (bounded)"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash scripts/fuzz.sh

step "Windows build"
# Through ccache, so that the reproducibility check's second build reuses these objects.
export CCACHE_BASEDIR=$root
cmake --preset windows >/dev/null
cmake --build build-win -j "$jobs"

step "Windows zip, made twice and compared"
bash tests/package/zip_repro_test.sh build-win

step "Windows tests under Wine"
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/dormel-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1 || true
# ICU's Umm al-Qura dates from the Linux build, for the Windows build's own table to agree with.
icu_dates=$WINEPREFIX/umalqura-dates.txt
build/tests/support/umalqura_icu dates 1882-11-12 2174-11-25 >"$icu_dates"
export DORMEL_UMALQURA_DATES="Z:${icu_dates//\//\\}"
ctest --test-dir build-win --output-on-failure
# Dormel.exe itself, with its tray on a virtual display, in a network namespace of its own; then
# its mute cycle on the virtual audio endpoint (build-win/tests/mmdevapi.dll, put in the prefix's
# system32 and chosen with WINEDLLOVERRIDES=mmdevapi=n by the script).
sh tests/support/netns.sh sh -c '
  xvfb-run -a python3 tests/wine/dormel_exe_test.py --exe build-win/Dormel.exe &&
  xvfb-run -a python3 tests/wine/mute_cycle_test.py --exe build-win/Dormel.exe'

step "all tests passed"
