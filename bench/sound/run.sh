#!/usr/bin/env bash
# The station's sound worker against minimodem, each way measured alike, on
# the same text of RTTY (45.45 baud, 8000 samples per second, mark 2125 Hz,
# space 2295 Hz):
#
# - paced: both key the text into the same kind of sound output, side by side:
#   ALSA's null device behind its file plugin, whose pipe a reader here empties
#   at 16,000 bytes a second, the pace of the air (no sound card is needed).
#   Quorvel's sound worker writes to it as to a card; minimodem --tx --alsa
#   gets the whole text at once and is held back by the output alone. CPU time
#   per second of audio taken by the sink.
# - rendering: the text ten times over into a WAV file as fast as each can:
#   Quorvel's keyer and noise stage with their samples written to a file,
#   minimodem --tx -f with the whole text at once. CPU time per second of
#   audio; also Quorvel's keyer and noise stage alone.
#
# A warm-up, then ROUNDS rounds (paced, then rendering); min, median and max.
# A round takes about CHARACTERS / 6 seconds (2,000: five and a half minutes).
#
# Usage: bench/sound/run.sh BUILD_DIR [CHARACTERS] [ROUNDS]
# BUILD_DIR is a configured and built tree of the project (a build without
# sanitizers gives meaningful figures; an optimised one the best).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [CHARACTERS] [ROUNDS]}
chars=${2:-2000}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
command -v minimodem >/dev/null || { echo "minimodem is missing (apt-get install minimodem)"; exit 1; }

. "$here/../benchmark_program.sh"
bin=$(benchmark_program "$build" sound_bench "$here/sound_bench.cpp" \
  modems/afsk/libquorvel_afsk.a platform/audio/libquorvel_audio.a platform/libquorvel_clock.a)

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
python3 - "$chars" > "$work/text.txt" <<'PY'
import sys
n = int(sys.argv[1])
line = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG DE NOCALL\n"
text = (line * (n // len(line) + 1))[:n]
sys.stdout.write(text)
PY
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/text.txt"; done > "$work/text10.txt"

# The paced sink's reader: takes 16-bit samples at 8000 a second from the pipe
# (shrunk to one page before the writer comes, so that it runs at most that
# far ahead) from the first sample on, and prints the seconds of audio it took.
cat > "$work/drain.py" <<'PY'
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ
os.set_blocking(fd, True)
open(sys.argv[1] + ".ready", "w").close()
rate = 16000
chunk = b""
while not chunk:  # no writer yet
    time.sleep(0.01)
    try:
        chunk = os.read(fd, 800)
    except BlockingIOError:
        pass
start = time.monotonic()
total = len(chunk)
while True:
    delay = start + total / rate - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    chunk = os.read(fd, 800)
    if not chunk:
        break
    total += len(chunk)
print(total / rate)
PY

# A home folder whose ALSA "default" is the paced sink on pipe $1/air.
make_sink_home() {
  mkdir -p "$1"
  mkfifo "$1/air"
  printf 'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' "$1/air" > "$1/.asoundrc"
}
make_sink_home "$work/ours"
make_sink_home "$work/theirs"

minimodem_tx=(minimodem --tx -q -R 8000 -M 2125 -S 2295)

# Prints the user and system CPU seconds of the command.
cpu_of() {
  local times
  times=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ print $1 + $2 }' <<<"$times"
}

wav_seconds() {
  python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$1"
}

# The figure in ms per second of audio from sound_bench's line.
ours_ms() { sed -nE "s/^$1.*= ([0-9.]+) ms per second.*/\1/p"; }

results="$work/results"
: > "$results"

echo "warm-up"
"$bin" render "$work/warm.wav" "$work/text10.txt" >/dev/null
"${minimodem_tx[@]}" -f "$work/warm.wav" rtty < "$work/text.txt" >/dev/null 2>&1

for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds: paced (about $((chars / 6)) s)"
  python3 "$work/drain.py" "$work/ours/air" > "$work/ours/audio" & pids+=($!)
  ours_drain=$!
  python3 "$work/drain.py" "$work/theirs/air" > "$work/theirs/audio" & pids+=($!)
  theirs_drain=$!
  while [ ! -e "$work/ours/air.ready" ] || [ ! -e "$work/theirs/air.ready" ]; do sleep 0.05; done
  rm -f "$work/ours/air.ready" "$work/theirs/air.ready"
  HOME="$work/ours" "$bin" paced "$work/text.txt" > "$work/ours/paced" & pids+=($!)
  ours_pid=$!
  theirs_cpu=$(HOME="$work/theirs" cpu_of "${minimodem_tx[@]}" --alsa rtty < "$work/text.txt")
  wait "$ours_pid" "$ours_drain" "$theirs_drain"
  pids=()
  ours_cpu=$(sed -nE 's/.*CPU ([0-9.]+) s.*/\1/p' "$work/ours/paced")
  ours_audio=$(cat "$work/ours/audio")
  theirs_audio=$(cat "$work/theirs/audio")
  echo "  $(cat "$work/ours/paced"), $ours_audio s of audio"
  echo "  minimodem paced: CPU $theirs_cpu s, $theirs_audio s of audio"
  echo "ours-paced $(awk -v c="$ours_cpu" -v a="$ours_audio" 'BEGIN { printf "%.4f", 1000 * c / a }')" >> "$results"
  echo "theirs-paced $(awk -v c="$theirs_cpu" -v a="$theirs_audio" 'BEGIN { printf "%.4f", 1000 * c / a }')" >> "$results"

  echo "round $round of $rounds: rendering"
  "$bin" render "$work/ours.wav" "$work/text10.txt" > "$work/ours/render"
  theirs_cpu=$(cpu_of "${minimodem_tx[@]}" -f "$work/theirs.wav" rtty < "$work/text10.txt")
  theirs_audio=$(wav_seconds "$work/theirs.wav")
  sed 's/^/  /' "$work/ours/render"
  echo "  minimodem rendering into a file: $theirs_audio s of audio, CPU $theirs_cpu s"
  echo "ours-render $(ours_ms 'quorvel rendering into a file' < "$work/ours/render")" >> "$results"
  echo "ours-stage $(ours_ms 'quorvel keyer and noise stage alone' < "$work/ours/render")" >> "$results"
  echo "theirs-render $(awk -v c="$theirs_cpu" -v a="$theirs_audio" 'BEGIN { printf "%.4f", 1000 * c / a }')" >> "$results"
done

echo
python3 - "$results" <<'PY'
import statistics, sys
figures = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    figures.setdefault(key, []).append(float(value))
def row(title, key):
    v = figures[key]
    print(f"{title:<40} min {min(v):7.3f}  median {statistics.median(v):7.3f}  max {max(v):7.3f}")
print("CPU ms per second of audio")
row("paced: quorvel's sound worker", "ours-paced")
row("paced: minimodem --tx", "theirs-paced")
row("rendering into a file: quorvel", "ours-render")
row("rendering into a file: minimodem --tx", "theirs-render")
row("quorvel's keyer and noise stage alone", "ours-stage")
m = statistics.median
print(f"ratio quorvel / minimodem (medians): paced {m(figures['ours-paced']) / m(figures['theirs-paced']):.2f}, "
      f"rendering {m(figures['ours-render']) / m(figures['theirs-render']):.2f}")
PY
