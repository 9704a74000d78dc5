#!/usr/bin/env bash
# Mail throughput: 50 concurrent smtplib clients each send 20 mails of 1 KB,
# first to Quorvel (a release build, started without a display in a working
# folder of its own), then to Debian's aiosmtpd whose handler stores each mail
# as Quorvel does (temporary file, fsync, rename, folder fsync). Reports mails
# per second, the 99th percentile of the time to the 250 reply, and the ratio.
# Goal: Quorvel at least as fast at the same durability.
# Usage: bench/smtp/run.sh [build-folder]   (scripts/run.sh builds build-release)
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq python3-aiosmtpd >/dev/null
fi
exec /usr/bin/python3 "$top/bench/smtp/smtp_bench.py" "$build/app/quorvel"
