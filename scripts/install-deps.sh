#!/usr/bin/env bash
# Installs the Debian packages needed to build Dormel for Linux and Windows and to run its tests.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev
  libboost-dev nlohmann-json3-dev libfmt-dev librapidxml-dev zlib1g-dev libssl-dev
  libpulse-dev libgtest-dev libbenchmark-dev libhowardhinnant-date-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth
  pulseaudio pulseaudio-utils faketime python3 python3-openpyxl
  curl procps psmisc tzdata
  nodejs chromium chromium-driver fonts-dejavu-core qrencode imagemagick zbar-tools
  librsvg2-bin icoutils
  wrk libglib2.0-bin libayatana-appindicator3-1
  dbus python3-gi gir1.2-glib-2.0 iproute2 util-linux
  pipewire pipewire-pulse wireplumber
)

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

# Debian's nodejs comes without npm (a package of its own there); some other builds include it.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends npm
fi
