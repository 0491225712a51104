#!/usr/bin/env bash
# The real program in a real window (Xvfb with the openbox window manager),
# driven by keys, for the checks a person makes: the first start at the
# designed size, a second copy on the same book, a missing book.
#   scripts/screenshots-live.sh <out-folder>
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$(realpath -m "${1:?out folder}")"
need=()
for p in openbox xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ledgerly-lite copy_resources -j"${JOBS:-2}" >/dev/null

HOME_DIR="$(mktemp -d)"
DISPLAY_NO=":$((90 + RANDOM % 100))"
cleanup() {
  pkill -f "$HOME_DIR" 2>/dev/null || true
  [ -n "${WM:-}" ] && kill "$WM" 2>/dev/null || true
  [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null || true
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT
mkdir -p "$HOME_DIR/runtime" "$OUT" && chmod 700 "$HOME_DIR/runtime"
export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" \
  XDG_RUNTIME_DIR="$HOME_DIR/runtime" TMPDIR="$HOME_DIR" DISPLAY="$DISPLAY_NO" LANG=ru_RU.UTF-8
Xvfb "$DISPLAY_NO" -screen 0 1280x800x24 >/dev/null 2>&1 & XVFB=$!
sleep 1
openbox >/dev/null 2>&1 & WM=$!
sleep 1
APP="$PWD/build/bin/ledgerly-lite"
shot() { sleep "${2:-3}"; import -window root "$OUT/$1.png"; }

# The first start: the default book is created, the window at its designed size.
"$APP" >/dev/null 2>&1 &
FIRST=$!
shot live-first-start 4
# A second copy on the same book: the question, then the read-only window.
"$APP" >/dev/null 2>&1 &
SECOND=$!
shot live-second-copy
xdotool key Return
shot live-second-copy-read-only
kill "$SECOND" "$FIRST" 2>/dev/null || true
wait "$SECOND" "$FIRST" 2>/dev/null || true
# The book moved away: the message names it, and the window has no book.
BOOK="$XDG_DATA_HOME/Tarvik/Ledgerly Lite FREE/data/db.db"
mv "$BOOK" "$HOME_DIR/moved.db"
"$APP" >/dev/null 2>&1 &
shot live-missing-book 4
xdotool key Return
shot live-no-book
[ ! -e "$BOOK" ] || { echo "a missing book was created" >&2; exit 1; }
echo "pictures in $OUT"
