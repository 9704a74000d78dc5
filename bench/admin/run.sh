#!/usr/bin/env bash
# Attacks on the ADMIN and chat ports: a right ADMIN login among guessers that
# rotate their address inside one /24 (station on two cores) or guess from 16
# fixed addresses (station unpinned); a right login and SIGTERM after 15 s of
# 64 guessers that leave at once; mail under a descriptor limit of 256 with
# 240 silent chat connections; trickled chat logins. Several builds side by
# side (see admin_attack.py --help); the whole run takes about 15 minutes.
# Goals: attacked over quiet login at most 3 times (median, none above 5) with
# rotating guessers, at most 2 times with fixed ones; welcomed within 5 s
# after the departing guessers, SIGTERM within 5 s; 5 of 5 mails answered 250
# within 5 s each; the trickled name closed within 90 s, the one-letter names
# within 130 s.
# Usage: bench/admin/run.sh [[LABEL=]build-folder ...] [-- options of admin_attack.py]
#   (scripts/run.sh builds build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
. "$top/bench/station_programs.sh"
station_programs "$top" "$@"
exec python3 "$top/bench/admin/admin_attack.py" ${options[@]+"${options[@]}"} "${programs[@]}"
