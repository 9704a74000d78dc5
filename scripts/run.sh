#!/usr/bin/env bash
# Builds Quorvel and starts it in its working folder run/, or in
# $QUORVEL_WORK_DIR (made from the sample files on first use; the operator's
# files there are never overwritten). Without a display it runs without a
# window; Ctrl+C ends it.
#
#   scripts/run.sh [arguments]
#
# The arguments go to the program: --help prints its usage and makes nothing;
# --set-admin-password sets the ADMIN password of the working folder (made
# first when absent); Qt's own options start the station with them; anything
# else is refused as the program refuses it (status 2), and nothing is made.
# What the script itself does goes to standard error, one line a step.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-release"
program="$build/app/quorvel"

"$top/scripts/setup.sh"
# Once configured, the build folder configures itself again when a
# CMakeLists.txt changes.
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/build.ninja" ]; then
  echo "Configuring" >&2
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
echo "Building" >&2
cmake --build "$build" --target quorvel >&2

# start_station: the working folder, filled from resources/sample-data (the
# template of a working folder) where files are missing, then the program in it.
start_station() {
  local work="${QUORVEL_WORK_DIR:-$top/run}"
  mkdir -p "$work"
  cp -rn "$top/resources/sample-data/." "$work/"
  cd "$work"
  exec "$program" "$@"
}

if [ $# -eq 0 ] || { [ $# -eq 1 ] && [ "$1" = "--set-admin-password" ]; }; then
  start_station "$@"
fi
# Other arguments: the program judges them. With --help before them, it ends at
# once with 0 when Qt takes every one of them and with 2 when not; --help or -h
# among them, or arguments it refuses, are then its whole answer.
for argument in "$@"; do
  case "$argument" in
    --help | -h) exec "$program" "$@" ;;
  esac
done
if "$program" --help "$@" >/dev/null 2>&1; then
  start_station "$@"
fi
exec "$program" "$@"
