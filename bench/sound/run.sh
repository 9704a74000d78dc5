#!/usr/bin/env bash
# Keys a 2,000-character text of RTTY through the sound worker to a WAV file on
# the real clock (about five and a half minutes: the audio runs in real time) and
# reports the CPU time per second of audio; then has minimodem write the same
# text as RTTY to a WAV file and reports its CPU time per second of audio and the
# ratio of the two.
#
# Usage: bench/sound/run.sh BUILD_DIR [CHARACTERS]
# BUILD_DIR is a configured and built tree of the project (a build without
# sanitizers gives meaningful figures; an optimised one the best).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [CHARACTERS]}
chars=${2:-2000}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

. "$here/../benchmark_program.sh"
bin=$(benchmark_program "$build" sound_bench "$here/sound_bench.cpp" \
  sound/libquorvel_sound.a platform/audio/libquorvel_audio.a platform/libquorvel_clock.a)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$chars" > "$work/text.txt" <<'PY'
import sys
n = int(sys.argv[1])
line = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG DE NOCALL\n"
text = (line * (n // len(line) + 1))[:n]
sys.stdout.write(text)
PY

ours=$("$bin" "$work/ours.wav" "$work/text.txt")
echo "$ours"

TIMEFORMAT='%U %S'
times=$( { time minimodem --tx -q -R 8000 -f "$work/minimodem.wav" -M 2125 -S 2295 rtty \
           < "$work/text.txt" >/dev/null 2>&1 ; } 2>&1 )
python3 - "$work/minimodem.wav" "$times" "$ours" <<'PY'
import re, sys, wave
with wave.open(sys.argv[1]) as w:
    audio = w.getnframes() / w.getframerate()
user, system = (float(x) for x in sys.argv[2].split())
theirs = 1000.0 * (user + system) / audio
ours = float(re.search(r"= ([0-9.]+) ms per second", sys.argv[3]).group(1))
print(f"minimodem --tx: {audio:.1f} s of audio, CPU {user + system:.3f} s = {theirs:.2f} ms per second of audio")
print(f"ratio quorvel / minimodem: {ours / theirs:.2f}")
PY
