#!/usr/bin/env bash
# Fails when a source folder includes a folder that comes after it in the
# layer order, or when anything outside app/ includes app/.
set -euo pipefail
cd "$(dirname "$0")/../src"
order=(core store widgets reporting editors dialogs commands mainwindow app)
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo 99; }
bad=0
while IFS=: read -r file _ line; do
  from=${file%%/*}
  to=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
  if [ "$(rank "$to")" -gt "$(rank "$from")" ] || { [ "$to" = app ] && [ "$from" != app ]; }; then
    echo "layer break: $file: $line"; bad=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "[a-z]*/' .  | sed 's|^\./||')
# Every project include names its folder.
if grep -rn --include='*.h' --include='*.cpp' '^#include "[^/"]*"' .; then
  echo "includes above do not name their folder"; bad=1
fi
[ "$bad" -eq 0 ] && echo "layers: ok"
exit "$bad"
