#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: its files and fields,
# lintian, then dpkg -i on this machine, /usr/bin/dormel started with an empty home folder in a
# network namespace of its own (answering on 127.0.0.1:8091 and keeping its data in that home),
# stopped, and the package purged: no file of it is left, the user's data and autostart entry are.
# Needs root. Refuses to run where a dormel package is already installed.
#
#   deb_test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "deb_test: FAIL: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' dormel 2>/dev/null | grep -q 'ok installed'; then
  fail "a dormel package is installed already; remove it first"
fi

deb=$(bash scripts/package.sh deb "${1:-build}")
echo "package: $deb ($(stat -c %s "$deb") bytes)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${1:-build}/CMakeCache.txt")
[[ $(basename "$deb") == "dormel_${version}_$(dpkg --print-architecture).deb" ]] || fail "named $(basename "$deb")"

# Contents and fields.
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
for want in /usr/bin/dormel /usr/share/applications/dormel.desktop /usr/share/man/man1/dormel.1.gz \
  /usr/share/doc/dormel/copyright /usr/share/doc/dormel/changelog.gz \
  /usr/share/icons/hicolor/scalable/apps/dormel.svg /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/dormel.png; do
  grep -qxF "$want" <<<"$listing" || fail "$want is not in the package"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version field"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpulse0 libssl3 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q 'libayatana-appindicator3-1' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the tray library is not recommended"
grep -q 'ayatana' <<<"$depends" && fail "the tray library is a hard dependency"

echo "lintian:"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

# Installed, run, removed.
work=$(mktemp -d /tmp/dormel-deb-test.XXXXXX)
installed=0
cleanup() {
  if ((installed)); then dpkg --purge dormel >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
installed=1
[[ -x /usr/bin/dormel ]] || fail "/usr/bin/dormel missing after dpkg -i"
[[ $(/usr/bin/dormel --version) == "Dormel $version" ]] || fail "/usr/bin/dormel --version"
man -l /usr/share/man/man1/dormel.1.gz >/dev/null 2>&1 || fail "the man page does not render"

home=$work/home
mkdir -p "$home" "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod 755 "$work/bin/xdg-open"
# In the namespace: start it, wait for an answer, stop it with SIGTERM and report its status.
env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 sh tests/support/netns.sh sh -c '
  /usr/bin/dormel >"$0/out" 2>&1 &
  pid=$!
  for i in $(seq 1 100); do
    if curl -fsS -o "$0/status.json" http://127.0.0.1:8091/api/status; then break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  # The autostart entry is written beside the start; give it a moment.
  for i in $(seq 1 50); do
    [ -f "$HOME/.config/autostart/dormel.desktop" ] && break
    sleep 0.1
  done
  kill -TERM $pid 2>/dev/null
  wait $pid
  echo $? >"$0/exit"' "$work"
[[ -s $work/status.json ]] || fail "no answer on 127.0.0.1:8091: $(cat "$work/out")"
[[ $(cat "$work/exit") == 0 ]] || fail "dormel ended with status $(cat "$work/exit"): $(cat "$work/out")"
data=$home/.local/share/dormel
[[ -f $data/events.log ]] || fail "no data under $data: $(find "$home")"
grep -q "\"kind\":\"start\"" "$data/events.log" && grep -q "\"kind\":\"stop\"" "$data/events.log" || fail "no start and stop events in the log"
entry=$home/.config/autostart/dormel.desktop
grep -q '^Exec=.*/usr/bin/dormel' "$entry" || fail "autostart entry: $(cat "$entry" 2>&1)"

dpkg -r dormel >/dev/null
dpkg --purge dormel >/dev/null 2>&1
installed=0
dpkg-query -W -f='${Status}' dormel 2>/dev/null | grep -q 'ok installed' && fail "still installed"
left=()
while read -r path; do
  [[ -f $path || -L $path ]] && left+=("$path")
done <<<"$listing"
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
[[ -d /usr/share/doc/dormel ]] && fail "/usr/share/doc/dormel left after purge"
[[ -f $data/events.log && -f $entry ]] || fail "the user's data or autostart entry went with the package"
echo "deb_test: ok"
