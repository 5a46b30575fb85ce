#!/usr/bin/env bash
# Installs what building and running Dormel need, builds it for Linux and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORMEL_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec build/dormel
