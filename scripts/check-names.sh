#!/usr/bin/env bash
# Fails when a name under src/ breaks the naming rule (docs/DESIGN.md, "Names"; the check's
# settings are in .clang-tidy). Runs Debian's clang-tidy 19 over every source file of src/ through
# the Linux build's compile database, and over the Windows-only ones (files named *_windows.cc or
# with _WIN32 branches) through the Windows build's. Both builds must be configured.
#
#   check-names.sh
set -euo pipefail
cd "$(dirname "$0")/.."
for dir in build build-win; do
  [[ -f $dir/compile_commands.json ]] || { echo "check-names: $dir/compile_commands.json is missing" >&2; exit 1; }
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
tidy() { run-clang-tidy-19 -clang-tidy-binary clang-tidy-19 -quiet -j "$(nproc)" "$@" >"$out" 2>&1 || { cat "$out"; exit 1; }; }
tidy -p build "$PWD/src/"
mapfile -t windows < <({ git ls-files 'src/*_windows.cc'; git grep -l _WIN32 -- 'src/*.cc'; } | sort -u | sed "s|^|$PWD/|")
tidy -p build-win "${windows[@]}"
echo "names: src/ follows the rule (${#windows[@]} files checked through the Windows build too)"
