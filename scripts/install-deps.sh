#!/usr/bin/env bash
# Installs the Debian packages needed to build Dormel for Linux and Windows and to run its tests.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libboost-dev nlohmann-json3-dev libfmt-dev librapidxml-dev zlib1g-dev libssl-dev
  libpulse-dev libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth
  pulseaudio pulseaudio-utils faketime python3 python3-openpyxl
  curl procps psmisc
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
