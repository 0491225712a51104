#!/usr/bin/env bash
# Builds the benchmarks in release mode, makes the 100,000-record book once
# and prints every figure: start-up, opening, records, main window.
#   scripts/bench.sh [runs]      (default 7 runs per figure)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-7}"
BUILD=build-release
JOBS="${JOBS:-2}"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target generate_book bench_startup bench_open copy_resources -j"$JOBS"

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

BOOK="$BUILD/bench-data/book-100k.db"
if [ ! -f "$BOOK" ]; then
  mkdir -p "$BUILD/bench-data"
  "$BUILD/bin/generate_book" "$BOOK" --records 100000 --seed 1
fi

echo
"$BUILD/bin/bench_startup" --runs "$RUNS" --book "$BOOK"
echo
"$BUILD/bin/bench_open" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: start-up < 300 ms and < 100 MB on the 100k book; opening < 250 ms and < 120 MB."

# One record added, edited and removed through the editors and the removal
# command, "Пересчитать" and a month step, with the main window shown.
cmake --build "$BUILD" --target bench_records -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_records" --runs "$((RUNS * 4))" --book "$BOOK"
echo
echo "Targets: adding, editing and removing one record < 15 ms (месяц) and < 30 ms (все время); \"Пересчитать\" < 40 ms."

# The book files: back up, check, restore, compact, clear.
cmake --build "$BUILD" --target bench_bookfiles -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_bookfiles" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: backup < 300 ms, restore < 500 ms, compaction < 1 s, clearing every table < 300 ms."

# The same commands as the user runs them, the main window shown, until repainted.
cmake --build "$BUILD" --target bench_bookcommands -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_bookcommands" --runs "$RUNS" --book "$BOOK"

# 1,000 reference templates turned into records, until the window repainted.
cmake --build "$BUILD" --target bench_reference -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_reference" --runs "$RUNS" --book "$BOOK"
echo
echo "Target: 1,000 templates into records < 500 ms."

# A feed of 50 currencies applied once the reply has arrived.
cmake --build "$BUILD" --target bench_rates -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_rates" --runs "$RUNS" --book "$BOOK"
echo
echo "Target: a feed of 50 currencies applied < 100 ms."

# Printed reports: the first page of the whole history, the whole of it to PDF, a month.
cmake --build "$BUILD" --target bench_reports -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_reports" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: first page < 500 ms; the whole report to PDF < 3 s and < 300 MB; a month < 150 ms."

# The charts of the whole history, and a period switch with a chart open.
cmake --build "$BUILD" --target bench_charts -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_charts" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: each chart of the whole history < 200 ms; a period switch with a chart open < 250 ms."

# Export of every table, and the expense grid saved as.
cmake --build "$BUILD" --target bench_export -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_export" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: export of all ten tables < 1.5 s each format; expense grid save-as: xlsx < 2 s, CSV < 500 ms; < 200 MB."

# The main window: shown with data, period switch, scrolling a year.
cmake --build "$BUILD" --target bench_mainwindow -j"$JOBS" >/dev/null
echo
"$BUILD/bin/bench_mainwindow" --runs "$RUNS" --book "$BOOK"
echo
echo "Targets: shown < 400 ms and < 100 MB; a period switch < 150 ms; footers never recomputed per painted row."

# A book of a million records: the same window and record figures.
BIG="$BUILD/bench-data/book-1m.db"
if [ ! -f "$BIG" ]; then
  "$BUILD/bin/generate_book" "$BIG" --records 1000000 --seed 1
fi
echo
"$BUILD/bin/bench_records" --runs "$RUNS" --book "$BIG"
echo
echo "Targets: adding, editing and removing one record < 50 ms (месяц) and < 150 ms (все время); a month step < 30 ms."
echo
"$BUILD/bin/bench_mainwindow" --runs "$RUNS" --book "$BIG"
echo
echo "Targets: shown with все время < 1.2 s and < 300 MB, never unpainted on the screen; месяц → все время < 600 ms; sorting or grouping the 700,000 expenses < 500 ms."
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  # The same on an X server with a window manager, as the user sees it.
  Xvfb :93 -screen 0 1600x1000x24 >/dev/null 2>&1 &
  XVFB=$!
  sleep 1
  DISPLAY=:93 openbox >/dev/null 2>&1 &
  sleep 1
  echo
  DISPLAY=:93 BENCH_QPA=xcb "$BUILD/bin/bench_mainwindow" --runs "$RUNS" --book "$BIG" | sed -n 1,9p
  kill "$XVFB" 2>/dev/null || true
fi
