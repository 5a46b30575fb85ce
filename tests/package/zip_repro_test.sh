#!/usr/bin/env bash
# The Windows download is reproducible: the zip made from the Windows build folder and the one
# made from a second, freshly configured build folder at another path, three days later by the
# clock and in another time zone, are the same bytes. The second build reuses the first one's
# compiled objects through ccache (keyed on the preprocessed sources and flags), so what it
# proves is that linking, the resources and the packing depend on neither the build folder nor
# the time; the sources carry no build date for the compiler to put in (checked below).
# Also checks the zip's entries, their order, dates and modes.
#
#   zip_repro_test.sh [BUILD_DIR]      (default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
fail() { echo "zip_repro_test: FAIL: $*" >&2; exit 1; }
first_build=${1:-build-win}
second_build=build-win-repro
export CCACHE_BASEDIR=$root

if grep -rEn '__(DATE|TIME|TIMESTAMP)__' src assets; then fail "the sources use the build date"; fi

first=$(bash scripts/package.sh zip "$first_build")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first_build/CMakeCache.txt")
[[ $(basename "$first") == "Dormel-$version-windows-x64.zip" ]] || fail "named $(basename "$first")"
echo "zip: $first ($(stat -c %s "$first") bytes)"

work=$(mktemp -d /tmp/dormel-zip-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -rf "$second_build"
# The same configuration as the first build (the Windows preset), so that ccache's keys match.
cmake --preset windows -B "$second_build" -DDORMEL_TESTS=OFF >/dev/null
# The faketime wrapper names its semaphore in /dev/shm for its own process id and refuses to
# start when an earlier preloaded process, killed or exec'd, left one of that name; so it runs
# with a /dev/shm of its own.
TZ=Pacific/Auckland unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' sh \
  faketime -f '+3d' bash scripts/package.sh zip "$second_build" "$work/second.zip" >/dev/null
cmp "$first" "$work/second.zip" || fail "two builds of the same commit give different zips"
rm -rf "$second_build"

python3 - "$first" "$first_build/Dormel.exe" "$(git log -1 --format=%ct)" <<'PY' || fail "zip contents"
import sys, time, zipfile
path, exe, stamp = sys.argv[1], sys.argv[2], int(sys.argv[3])
z = zipfile.ZipFile(path)
assert z.namelist() == ["Dormel.exe", "README.txt", "LICENSE.txt"], z.namelist()
want = time.gmtime(stamp)[:6]
want = want[:5] + (want[5] // 2 * 2,)
for info in z.infolist():
    assert info.date_time == want, (info.filename, info.date_time, want)
    mode = info.external_attr >> 16
    assert mode == (0o100755 if info.filename.endswith(".exe") else 0o100644), (info.filename, oct(mode))
assert z.read("Dormel.exe") == open(exe, "rb").read(), "Dormel.exe differs from the build's"
readme = z.read("README.txt").decode("utf-8")
assert "\r\n" in readme
for words in ("What it does", "First start", "%LOCALAPPDATA%\\Dormel", "Removing Dormel", "Startup folder",
              "no administrator rights"):
    assert words in readme, words
licence = z.read("LICENSE.txt").decode("utf-8")
assert licence.startswith("MIT License"), licence[:40]
for lib in ("Boost", "zlib", "libstdc++", "winpthreads"):
    assert lib in licence, lib
PY
echo "zip_repro_test: ok"
