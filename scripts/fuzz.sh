#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time over its seeds.
# Every fuzz/<name>/ folder holds the target's sources, a seeds/ corpus and regression inputs in
# crashes/ (run first, each must pass).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
# libstdc++ 12 offers std::expected only where the compiler announces C++20 concepts in full;
# clang 16 implements what <expected> needs but announces an older level, so the fuzz preset tells it.
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target $(ls -d fuzz/*/ | xargs -n1 basename | sed "s/^/fuzz_/")
for dir in fuzz/*/; do
  name=$(basename "$dir")
  bin=build-fuzz/fuzz/$name/fuzz_$name
  [ -x "$bin" ] || continue
  if [ -d "$dir/crashes" ] && compgen -G "$dir/crashes/*" >/dev/null; then
    "$bin" "$dir"/crashes/*
  fi
  work=$(mktemp -d)
  cp -r "$dir/seeds/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
