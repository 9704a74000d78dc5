#!/usr/bin/env bash
# Runs Quorvel without a display for 60 seconds (default) in a fresh working
# folder and reports the CPU time it used. Goal: under 0.5 % of one core.
# Usage: bench/idle_cpu.sh [build-folder] [seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
seconds="${2:-60}"
exe="$build/app/quorvel"
[ -x "$exe" ] || { echo "build Quorvel first (scripts/run.sh builds $top/build-release)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$top/resources/sample-data/." "$work/"
cd "$work"
QT_QPA_PLATFORM=offscreen "$exe" >/dev/null 2>&1 &
pid=$!
sleep 3  # start-up is not idling
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
start=$(ticks)
sleep "$seconds"
end=$(ticks)
kill -TERM "$pid"
wait "$pid" || true
hz=$(getconf CLK_TCK)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { cpu = t / hz; printf "idle %d s: CPU %.2f s = %.3f %% of one core\n", s, cpu, 100 * cpu / s }'
