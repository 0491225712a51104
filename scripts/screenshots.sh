#!/usr/bin/env bash
# Pictures of the main window, its menus and the editors for a visual check,
# taken under Xvfb with a private home (the real user's settings stay untouched).
#   scripts/screenshots.sh <out-folder> [book.db]   (no book: the first-start book)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$(realpath -m "${1:?out folder}")"
BOOK="${2:-}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target screenshots -j"${JOBS:-2}" >/dev/null

HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
mkdir -p "$HOME_DIR/.config/Tarvik" "$HOME_DIR/runtime" && chmod 700 "$HOME_DIR/runtime"
if [ -n "$BOOK" ]; then
  cp "$BOOK" "$HOME_DIR/book.db"
  printf '[General]\nConnectionString="Provider=SQLite;Data Source=%s;Persist Security Info=False"\n' \
    "$HOME_DIR/book.db" > "$HOME_DIR/.config/Tarvik/Ledgerly Lite FREE.conf"
fi
mkdir -p "$OUT"
HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" \
XDG_CACHE_HOME="$HOME_DIR/.cache" XDG_RUNTIME_DIR="$HOME_DIR/runtime" TMPDIR="$HOME_DIR" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" build/bin/screenshots "$OUT"
