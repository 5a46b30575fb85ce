#!/usr/bin/env bash
# Installs what building and running Dormel need, builds it for Linux and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
# The "run" preset of CMakePresets.json: the linux preset's build/ folder without the tests, whose
# packages install-deps.sh installs only for scripts/test.sh.
cmake --preset run >/dev/null
cmake --build build -j "$(nproc)"
exec build/dormel
