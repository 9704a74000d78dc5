#!/usr/bin/env bash
# Chat forwarding: 100 chat clients log in to Quorvel (a release build,
# started without a display in a working folder of its own); one of them sends
# 20 lines in ASCII at 9,600 baud through a pseudo-terminal. Reports how long
# after a line's last character left the port every other client had it
# (50th and 99th percentile over all lines and clients), then the CPU of the
# 100 idle sessions over 60 s. Each line costs 13 s of idle phases, so the
# whole run takes about six minutes (BENCH_LINES and BENCH_IDLE_SECONDS make
# it shorter). Goals: 99th percentile under 50 ms; idle under 0.5 % of one core.
# Usage: bench/chat/run.sh [build-folder]   (scripts/run.sh builds build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
exec python3 "$top/bench/chat/chat_bench.py" "$build/app/quorvel"
