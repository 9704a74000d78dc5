#!/usr/bin/env bash
# Sends a 2,000-character text in PSK31 to a WAV file on the real clock and reports the
# CPU time per second of audio. Takes several minutes: the audio runs in real time.
#
# Usage: bench/psk/run.sh BUILD_DIR [CHARACTERS]
# BUILD_DIR is a configured and built tree of the project (a build without sanitizers
# gives meaningful figures; an optimised one, -DCMAKE_BUILD_TYPE=Release, the best).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [CHARACTERS]}
chars=${2:-2000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)

if grep -Eq '^QUORVEL_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "run.sh: $build is a sanitizer build; its CPU figures mean nothing" >&2
  exit 2
fi

bin="$build/bench/psk/psk_bench"
if ! cmake --build "$build" --target psk_bench >/dev/null 2>&1; then
  # The bench folder is not part of that build: compile the program against the
  # libraries the build made.
  cmake --build "$build" --target quorvel_psk >/dev/null
  bin="$build/psk_bench"
  ${CXX:-c++} -std=c++20 -O2 -I"$root" "$here/psk_bench.cpp" \
    "$build/platform/psk/libquorvel_psk.a" "$build/platform/audio/libquorvel_audio.a" \
    "$build/platform/libquorvel_clock.a" $(pkg-config --libs alsa) -pthread -o "$bin"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" "$work/bench.wav" "$chars"
