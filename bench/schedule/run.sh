#!/usr/bin/env bash
# Times a reload of schedule.lst with 1,000 and with 10,000 lines, the window
# (offscreen) showing the queue, and reports both times. Goal: linear growth,
# the larger no more than 12 times the smaller. Not part of the test run.
#   bench/schedule/run.sh [repetitions]
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QUORVEL_BENCH_BUILD:-$top/build-bench}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON >/dev/null
cmake --build "$build" --target bench_schedule_reload
exec "$build/bench/schedule/bench_schedule_reload" "${1:-5}"
