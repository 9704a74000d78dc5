#!/usr/bin/env bash
# Mail throughput and latency of Quorvel (a release build, started without a
# display in a working folder of its own) against Debian's aiosmtpd doing the
# same durable work per mail (file and folder fsync'd, the name appended to a
# list file with fdatasync), side by side.
#
# A load generator in C (smtp_load.c, built here with cc, one thread on epoll,
# pinned to other cores than the server) runs 1, 10, 50 and 200 clients, each
# sending 1 KB mails on its own connection. After a warm-up, three rounds run
# each client count against both servers in alternating order, on an empty
# station and on one whose queue holds 10,000 entries named by a 10,000-line
# schedule_temp.lst. Each run starts a fresh server and measures 5 s.
#
# Reported per client count: mails per second (min/median/max over the
# rounds), the latency from the mail's final "." to its 250 reply (median and
# 99th percentile), the server's CPU per 1,000 mails (from /proc), the clients
# that were refused or not greeted within 10 s, and the generator's own CPU
# (it must stay well below one core, or it is the bottleneck).
# A full run takes about 10 minutes; BENCH_ROUNDS, BENCH_SECONDS,
# BENCH_CLIENTS and BENCH_QUEUE make it shorter (see smtp_bench.py).
#
# Usage: bench/smtp/run.sh [build-folder]   (scripts/run.sh builds build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
if grep -Eq '^QUORVEL_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "run.sh: $build is a sanitizer build; its figures mean nothing" >&2
  exit 2
fi
if ! grep -Eq '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "run.sh: warning: $build is not a Release build" >&2
fi
[ -x "$build/app/quorvel" ] || cmake --build "$build" --target quorvel
if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 python3-aiosmtpd >/dev/null
fi
mkdir -p "$build/bench/smtp"
generator="$build/bench/smtp/smtp_load"
${CC:-cc} -O2 -Wall -Wextra -o "$generator" "$top/bench/smtp/smtp_load.c"
exec /usr/bin/python3 "$top/bench/smtp/smtp_bench.py" "$build/app/quorvel" "$generator"
