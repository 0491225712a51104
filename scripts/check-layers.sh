#!/usr/bin/env bash
# Fails when a source folder includes a folder that comes after it in the
# layer order, or when anything outside app/ includes app/.
set -euo pipefail
cd "$(dirname "$0")/../src"
bad=0
# One pass of awk over every include line: forking a process per line took a minute.
grep -rn --include='*.h' --include='*.cpp' '^#include "[a-z]*/' . | sed 's|^\./||' | awk '
BEGIN {
    n = split("core store widgets reporting editors dialogs commands mainwindow app", order, " ")
    for (i = 1; i <= n; i++) rank[order[i]] = i
}
{
    file = $0; sub(/:.*/, "", file)
    from = file; sub(/\/.*/, "", from)
    to = $0; sub(/^[^#]*#include "/, "", to); sub(/\/.*/, "", to)
    r_to = (to in rank) ? rank[to] : 99
    r_from = (from in rank) ? rank[from] : 99
    line = $0; sub(/^[^:]*:[^:]*:/, "", line)
    if (r_to > r_from || (to == "app" && from != "app")) { print "layer break: " file ": " line; bad = 1 }
}
END { exit bad }' || bad=1
# Every project include names its folder.
if grep -rn --include='*.h' --include='*.cpp' '^#include "[^/"]*"' .; then
  echo "includes above do not name their folder"; bad=1
fi
[ "$bad" -eq 0 ] && echo "layers: ok"
exit "$bad"
