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
build=$(cd "$build" && pwd)

. "$here/../benchmark_program.sh"
bin=$(benchmark_program "$build" psk_bench "$here/psk_bench.cpp" \
  modems/psk31/libquorvel_psk31.a platform/audio/libquorvel_audio.a platform/libquorvel_clock.a)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" "$work/bench.wav" "$chars"
