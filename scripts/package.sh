#!/usr/bin/env bash
# Builds the Debian package vorrelin_<version>_<arch>.deb in build/package and proves it on this
# machine: installs it with apt-get, runs the installed importer on a folder of clips in dry-run
# mode, checks the desktop entry and the icon, and removes the package again.
# Needs root (or sudo). Not part of CI: it installs into the system.
# Usage: scripts/package.sh [--keep]   (--keep leaves the package installed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

keep=0
if [[ "${1:-}" == "--keep" ]]; then
  keep=1
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/package.sh [--keep]" >&2
  exit 2
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "package.sh: FAILED: $*" >&2
  exit 1
}
# A failed check that does not stop the later ones; the script still ends with exit code 1.
problems=()
problem() {
  echo "package.sh: FAILED: $*" >&2
  problems+=("$*")
}

step "Build packages"
# dpkg-dev and file for dpkg-shlibdeps, ffmpeg for a test clip, desktop-file-utils to validate.
VORRELIN_SETUP_EXTRA="dpkg-dev file ffmpeg desktop-file-utils" bash scripts/setup.sh

step "Desktop entry"
desktop-file-validate app/vorrelin.desktop || fail "app/vorrelin.desktop is not a valid desktop entry"
echo "app/vorrelin.desktop is valid"

step "Release build in build/package"
BUILD_DIR=build/package bash scripts/build.sh Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr

step "cpack"
rm -f build/package/vorrelin_*.deb
(cd build/package && cpack -G DEB)
debs=(build/package/vorrelin_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one vorrelin_*.deb in build/package"
deb=${debs[0]}
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# What the program needs at run time: the linked libraries (found by dpkg-shlibdeps), the
# SQLite driver plugin and the CJK font.
depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite \
  libavformat59 libavutil57 fonts-wqy-microhei; do
  [[ ",$depends," =~ [,\ ]$p[,\ ] ]] || problem "the package does not depend on $p"
done
echo "Depends: $depends"

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed && !keep)); then
    step "Remove the package"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq vorrelin || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "Install $deb"
# A path (not a bare name) makes apt-get install the file and pull in its dependencies.
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$root/$deb"
installed=1
dpkg-query -W -f='${Status}\n' vorrelin | grep -q 'install ok installed' ||
  fail "dpkg does not list vorrelin as installed"

step "Installed files"
for f in /usr/bin/vorrelin /usr/bin/vorrelin-import; do
  [[ -x "$f" ]] || fail "$f is missing or not executable"
  if ldd "$f" | grep -q 'not found'; then
    ldd "$f" >&2
    fail "$f has unresolved libraries"
  fi
  echo "$f: present, all libraries resolved"
done
[[ -f /usr/share/applications/vorrelin.desktop ]] || fail "desktop entry not installed"
desktop-file-validate /usr/share/applications/vorrelin.desktop ||
  fail "installed desktop entry is not valid"
grep -qx 'Exec=vorrelin %f' /usr/share/applications/vorrelin.desktop ||
  fail "installed desktop entry does not start vorrelin with the folder"
echo "/usr/share/applications/vorrelin.desktop: present and valid"
[[ -f /usr/share/icons/hicolor/scalable/apps/vorrelin.svg ]] || fail "icon not installed"
echo "/usr/share/icons/hicolor/scalable/apps/vorrelin.svg: present"

step "The installed window starts"
# Offscreen, so no display is needed; still running after a few seconds means it came up.
set +e
QT_QPA_PLATFORM=offscreen timeout 4 /usr/bin/vorrelin "$work" >"$work/window.txt" 2>&1
rc=$?
set -e
cat "$work/window.txt"
if [[ $rc -eq 124 ]]; then
  echo "/usr/bin/vorrelin ran until stopped"
else
  problem "/usr/bin/vorrelin ended by itself with exit code $rc"
fi

step "Headless import, dry run"
clips=$work/clips
mkdir -p "$clips"
# The importer only looks at video files, so the whole fixture tree can go in.
[[ -d tests/data ]] && cp -r tests/data/. "$clips/"
video_find=(find -L "$clips" -type f "(" -false)
for ext in mp4 m4v mov 3gp f4v avi mkv wmv flv ts mts m2ts webm; do
  video_find+=(-o -iname "*.$ext")
done
video_find+=(")")
if [[ -z "$("${video_find[@]}" -print -quit)" ]]; then
  echo "no clips committed under tests/data; making one with ffmpeg"
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=duration=2:size=64x48:rate=5 \
    -c:v mpeg4 "$clips/SF1234567890123.mp4"
fi
clip_count=$("${video_find[@]}" | wc -l)
echo "clips: $clip_count video file(s) in $clips"
set +e
/usr/bin/vorrelin-import --dry-run "$clips" >"$work/out.txt" 2>"$work/err.txt"
rc=$?
set -e
echo "-- stdout"
cat "$work/out.txt"
echo "-- stderr"
cat "$work/err.txt"
echo "-- exit code $rc"
[[ $rc -eq 0 ]] || problem "vorrelin-import --dry-run exited with $rc"
# The dry run prints one line per video file it finds.
line_count=$(wc -l <"$work/out.txt")
[[ $line_count -eq $clip_count ]] ||
  problem "vorrelin-import --dry-run printed $line_count line(s) for $clip_count video file(s)"

if ((keep)); then
  echo "the package stays installed (--keep)"
else
  cleanup
  installed=0
  trap - EXIT
  dpkg-query -W -f='${Status}\n' vorrelin 2>/dev/null | grep -q 'install ok installed' &&
    fail "vorrelin is still installed after apt-get remove"
  [[ ! -e /usr/bin/vorrelin-import ]] || fail "/usr/bin/vorrelin-import is left after removal"
fi
if ((${#problems[@]})); then
  printf '\n%d check(s) failed:\n' "${#problems[@]}" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
step "Done: $deb builds, installs, runs and removes cleanly"
