#!/usr/bin/env bash
# Makes Dormel's downloads in dist/:
#
#   package.sh deb [BUILD_DIR]        dist/dormel_<version>_amd64.deb from the Linux build (default build)
#   package.sh zip [BUILD_DIR] [OUT]  dist/Dormel-<version>-windows-x64.zip from the Windows build
#                                     (default build-win), or OUT
#
# The build folder is configured when it has no cache yet, and only the program is built. The
# version is the one CMake's project() sets. Timestamps inside both packages are the date of the
# last commit, so that the same commit gives the same zip byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
kind=${1:?usage: package.sh deb|zip [BUILD_DIR] [OUT]}

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
export SOURCE_DATE_EPOCH

configure() {  # configure BUILD_DIR [cmake arguments]
  local dir=$1
  shift
  [[ -f $dir/CMakeCache.txt ]] || cmake -S . -B "$dir" -G Ninja -DDORMEL_TESTS=OFF "$@" >&2
}

version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }

# Fresh staging folder with the mode of every entry fixed, whatever the umask.
stage_dir() {
  local d
  d=$(mktemp -d)
  chmod 755 "$d"
  echo "$d"
}

make_deb() {
  local build=${1:-build}
  configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" --target dormel -j 2 >&2
  local version arch stage pkg
  version=$(version_of "$build")
  arch=$(dpkg --print-architecture)
  stage=$(stage_dir)
  trap 'rm -rf "$stage"' RETURN
  pkg=$stage/pkg
  local doc=$pkg/usr/share/doc/dormel
  install -d -m 755 "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/share/applications" "$pkg/usr/share/man/man1" "$doc"
  install -m 755 "$build/dormel" "$pkg/usr/bin/dormel"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/bin/dormel"
  install -m 644 packaging/linux/dormel.desktop "$pkg/usr/share/applications/dormel.desktop"
  install -m 644 packaging/linux/copyright "$doc/copyright"
  sed "s/@VERSION@/$version/" packaging/linux/dormel.1 | gzip -9n >"$pkg/usr/share/man/man1/dormel.1.gz"
  chmod 644 "$pkg/usr/share/man/man1/dormel.1.gz"
  printf 'dormel (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$(maintainer)" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"
  chmod 644 "$doc/changelog.gz"

  # The icon in the hicolor theme: the vector source, and PNG renderings at the usual sizes.
  install -D -m 644 assets/dormel.svg "$pkg/usr/share/icons/hicolor/scalable/apps/dormel.svg"
  local s
  for s in 16 24 32 48 64 128 256; do
    install -d -m 755 "$pkg/usr/share/icons/hicolor/${s}x$s/apps"
    rsvg-convert --width "$s" --height "$s" --format png assets/dormel.svg \
      --output "$pkg/usr/share/icons/hicolor/${s}x$s/apps/dormel.png"
    chmod 644 "$pkg/usr/share/icons/hicolor/${s}x$s/apps/dormel.png"
  done

  # Dependencies from the libraries the binary is linked against; dpkg-shlibdeps reads the
  # package's name from a control file in a debian/ folder beside it.
  mkdir -p "$stage/debian"
  printf 'Source: dormel\n\nPackage: dormel\nArchitecture: any\n' >"$stage/debian/control"
  local depends
  depends=$(cd "$stage" && dpkg-shlibdeps -O -e pkg/usr/bin/dormel 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; return 1; }

  cat >"$pkg/DEBIAN/control" <<EOF
Package: dormel
Version: $version
Architecture: $arch
Maintainer: $(maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $depends, tzdata
Recommends: libayatana-appindicator3-1, xdg-utils, pulseaudio | pipewire-pulse
Section: sound
Priority: optional
Description: mutes the computer's sound around prayer times
 Dormel fades the default audio output down and mutes it shortly before each
 of the five daily prayer times, and restores the volume and mute state a few
 minutes later. Prayer times come from uploaded official month timetables (CSV
 or XLSX) or, where none covers the day, from an astronomical calculation.
 .
 It is driven from a local dashboard at http://127.0.0.1:8091 and, on desktops
 that show StatusNotifier items, from a tray icon.
EOF
  (cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
  mkdir -p dist
  local out=dist/dormel_${version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out" >/dev/null
  echo "$root/$out"
}

maintainer() { echo "Dormel project <dormel@users.noreply.github.com>"; }

make_zip() {
  local build=${1:-build-win}
  configure "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --target dormel_win -j 2 >&2
  local version stage
  version=$(version_of "$build")
  local out=${2:-dist/Dormel-$version-windows-x64.zip}
  stage=$(stage_dir)
  trap 'rm -rf "$stage"' RETURN
  cp "$build/Dormel.exe" "$stage/Dormel.exe"
  # Text files with Windows line ends, for Notepad.
  sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt >"$stage/README.txt"
  cat LICENSE packaging/windows/third-party.txt | sed 's/$/\r/' >"$stage/LICENSE.txt"
  mkdir -p "$(dirname "$out")"
  python3 - "$stage" "$out" Dormel.exe README.txt LICENSE.txt <<'PY'
import os, sys, time, zipfile

# Entries in a fixed order, each with the commit's date (in UTC, at zip's two-second
# resolution), fixed permissions and no extra fields.
stage, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
with zipfile.ZipFile(out + ".part", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=max(stamp, (1980, 1, 1, 0, 0, 0)))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(out + ".part", out)
PY
  echo "$(realpath "$out")"
}

case $kind in
  deb) make_deb "${@:2}" ;;
  zip) make_zip "${@:2}" ;;
  *) echo "usage: package.sh deb|zip [BUILD_DIR] [OUT]" >&2; exit 2 ;;
esac
