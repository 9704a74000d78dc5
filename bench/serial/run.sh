#!/usr/bin/env bash
# Sends a 2,000-character file in Military mode through a pseudo-terminal on
# the real clock, and reports Quorvel's CPU use while sending and the send's
# duration against the line's ideal: 2,000 characters x 7.5 bits / 45.45 baud
# plus the 18 seconds of the idle phases. Takes about six minutes.
# Goals: under 1 % of one core; duration within 1 % of the ideal.
# Usage: bench/serial/run.sh [build-folder]   (scripts/run.sh builds build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
exec python3 "$top/bench/serial/serial_send.py" "$build/app/quorvel"
