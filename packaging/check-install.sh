#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program:
# --version prints the project version, and a first start in a private home
# creates the book from the installed statement lists.
# Usage: check-install.sh <build folder> <project version>
set -euo pipefail
build=$1 version=$2
root=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
prefix=$root/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.ledgerly_lite.LedgerlyLiteFree
for f in bin/ledgerly-lite share/ledgerly-lite/data/sql share/ledgerly-lite/reports share/ledgerly-lite/help \
         share/ledgerly-lite/hints.txt share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/mime/packages/ledgerly-lite.xml share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/16x16/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
         share/doc/ledgerly-lite/copyright share/doc/ledgerly-lite/changelog.gz \
         share/man/man1/ledgerly-lite.1.gz share/man/ru/man1/ledgerly-lite.1.gz; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

out=$(env -u DISPLAY QT_QPA_PLATFORM=offscreen "$prefix/bin/ledgerly-lite" --version)
[ "$out" = "Ledgerly Lite FREE $version" ] || { echo "--version printed '$out'" >&2; exit 1; }

# A first start with nothing beside the program: the resources come from share/.
home=$root/home
mkdir -p "$home" "$root/tmp" "$root/run"
chmod 700 "$root/run"
book="$home/.local/share/Tarvik/Ledgerly Lite FREE/data/db.db"
env -i PATH="$PATH" HOME="$home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run" LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen "$prefix/bin/ledgerly-lite" >"$root/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -f "$book" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
[ -f "$book" ] || { echo "the installed program made no book:" >&2; cat "$root/out.txt" >&2; exit 1; }
[ "$(head -c 15 "$book")" = "SQLite format 3" ] || { echo "the book is not an SQLite file" >&2; exit 1; }
echo "install: ok"
