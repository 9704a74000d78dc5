#!/usr/bin/env bash
# Quorvel under two cheap attacks, builds side by side (attack_bench.py says
# what is measured): SMTP sessions that hold without storing mail under a
# descriptor limit of 256, with mail from an address that takes no part; and
# 90 s of SMTP and chat connection churn, with the growth of the day's log.
# The load generator (attack_load.c, built here with cc) runs on other cores
# than the station. Two rounds take about ten minutes a build.
#
# Usage: bench/attack/run.sh [LABEL=BUILD-FOLDER ...]   (default new=build-release;
#        give an older build beside it, e.g. old=build-base-release new=build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -gt 0 ] || set -- "new=$top/build-release"
programs=()
for pair in "$@"; do
  label="${pair%%=*}" build="$(cd "${pair#*=}" && pwd)"
  if grep -Eq '^QUORVEL_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "run.sh: $build is a sanitizer build; its figures mean nothing" >&2
    exit 2
  fi
  [ -x "$build/app/quorvel" ] || cmake --build "$build" --target quorvel
  programs+=("$label=$build/app/quorvel")
done
generator="$(mktemp -d)/attack_load"
${CC:-cc} -O2 -Wall -Wextra -pthread -o "$generator" "$top/bench/attack/attack_load.c"
exec /usr/bin/python3 "$top/bench/attack/attack_bench.py" "$generator" "${programs[@]}"
