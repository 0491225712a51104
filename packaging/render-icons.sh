#!/usr/bin/env bash
# Renders the hicolor PNG icons from the SVG (run after changing it; the PNGs
# are committed so that a build needs no SVG renderer). Needs rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
name=org.ledgerly_lite.LedgerlyLiteFree
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$name.svg" -o "${size}x${size}/$name.png"
done
