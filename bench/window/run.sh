#!/usr/bin/env bash
# Times one tick and one reload of a 10,000-entry queue with the window shown on
# a display: Xvfb's (apt-get install xvfb) unless DISPLAY names one. Not part of
# the test run.
#   bench/window/run.sh [ticks] [reloads]
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QUORVEL_BENCH_BUILD:-$top/build-bench}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON >/dev/null
cmake --build "$build" --target bench_queue_view
exe="$build/bench/window/bench_queue_view"
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb exec "$exe" "${1:-50}" "${2:-5}"
fi
command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run (apt-get install xvfb)"; exit 1; }
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "${1:-50}" "${2:-5}"
