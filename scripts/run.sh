#!/usr/bin/env bash
# Builds Dormel for Linux and runs it. Until the program's entry is part of the build, it runs
# the unit tests of what is built instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [[ -x build/dormel ]]; then
  exec build/dormel
fi
exec ctest --test-dir build --output-on-failure
