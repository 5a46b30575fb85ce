#!/usr/bin/env bash
# Installs the Debian packages Dormel needs. Idempotent: only packages that are missing are
# installed.
#
#   install-deps.sh run    what building Dormel for Linux and running it need (scripts/run.sh)
#   install-deps.sh        that, and what the Windows build, the tests and the packages need
set -euo pipefail
mode=${1:-all}

# Building and running: the compiler and the libraries, xdg-open for the dashboard, the time
# zone data. The tray library is loaded only when present (desktops with a tray have it), so
# only the tests install it.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libboost-dev nlohmann-json3-dev libfmt-dev librapidxml-dev zlib1g-dev libssl-dev libpulse-dev
  libhowardhinnant-date-dev xdg-utils tzdata
)

test_packages=(
  clang-16 libclang-rt-16-dev clang-format clang-tidy-19 libgtest-dev libbenchmark-dev ccache libicu-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth
  pulseaudio pulseaudio-utils faketime python3 python3-openpyxl
  curl procps psmisc
  nodejs chromium chromium-driver fonts-dejavu-core fonts-noto-core qrencode imagemagick zbar-tools
  librsvg2-bin icoutils lintian
  wrk libglib2.0-bin libayatana-appindicator3-1
  dbus python3-gi gir1.2-glib-2.0 iproute2 util-linux
  pipewire pipewire-pulse wireplumber
  dunst
  libgeonames-common
)

case $mode in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ $mode == all ]] || exit 0

# Debian's nodejs comes without npm (a package of its own there); some other builds include it.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends npm
fi
