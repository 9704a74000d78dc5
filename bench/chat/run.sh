#!/usr/bin/env bash
# Chat fan-out: how chat clients (1, 100 and 400, one of them sending lines in
# ASCII at 9,600 baud through a pseudo-terminal) slow a chat line on the air,
# how soon the reading clients have it, and the CPU of idle sessions against
# the station with none. The station runs on two cores, the load generator on
# the others. Several builds are compared in interleaved rounds; each measured
# line costs about 14 s of the session's idle phases, so the defaults take
# about ten minutes per build (see --help for shorter runs).
# Goals: the line's time on the line with 400 clients within 1.1 times its
# time with one; 99th percentile of the latency under 50 ms; idle sessions
# under 0.5 % of one core.
# Usage: bench/chat/run.sh [[LABEL=]build-folder ...] [-- options of chat_bench.py]
#   (scripts/run.sh builds build-release)
# The login time (name line to the end of the welcome): bench/chat/login_time.py
#   LABEL=PATH-TO-QUORVEL ... (see --help).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
. "$top/bench/station_programs.sh"
station_programs "$top" "$@"
exec python3 "$top/bench/chat/chat_bench.py" ${options[@]+"${options[@]}"} "${programs[@]}"
