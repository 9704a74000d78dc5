#!/usr/bin/env bash
# Builds Quorvel and starts it in its working folder run/ (created with the
# sample files on first use; the operator's files there are never overwritten).
# Without a display it runs without a window; Ctrl+C ends it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-release" --target quorvel

work="${QUORVEL_WORK_DIR:-$top/run}"
mkdir -p "$work"
# resources/sample-data is the template of a working folder.
cp -rn "$top/resources/sample-data/." "$work/"
cd "$work"
exec "$top/build-release/app/quorvel"
