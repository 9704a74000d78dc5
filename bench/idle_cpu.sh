#!/usr/bin/env bash
# The CPU that Quorvel uses while it waits, without a display, for two stations
# side by side, each in a fresh working folder:
# - sample: the sample folder as it comes (servers off, scheduler disabled);
# - served: the sample folder with all four listeners on free ports, 10,000
#   entries in the queue (timed a year ahead, one a minute, so none is due)
#   and the scheduler on.
# Both are measured over the same SECONDS, ROUNDS times after start-up; min,
# median and max. Goal: under 0.5 % of one core.
# Usage: bench/idle_cpu.sh [build-folder] [seconds] [rounds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build-release}" && pwd)"
seconds="${2:-60}"
rounds="${3:-3}"
exe="$build/app/quorvel"
[ -x "$exe" ] || { echo "build Quorvel first (scripts/run.sh builds $top/build-release)"; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for station in sample served; do
  mkdir -p "$work/$station"
  cp -r "$top/resources/sample-data/." "$work/$station/"
done

# The served station: four free ports, the scheduler on, a long queue.
read -r smtp1 smtp2 chat admin < <(python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])
PY
)
served="$work/served"
sed -i -e "s/^QELTEMAILSMTPPORTS=.*/QELTEMAILSMTPPORTS=$smtp1,$smtp2/" \
       -e "s/^QELTTELNETPORTNUMBER=.*/QELTTELNETPORTNUMBER=$chat/" \
       -e "s/^QELTADMINPORTNUMBER=.*/QELTADMINPORTNUMBER=$admin/" \
       -e "s/^QELTSCHEDULERENABLE=.*/QELTSCHEDULERENABLE=1/" \
       -e "s/^QELTSCHEDULERSTARTENABLED=.*/QELTSCHEDULERSTARTENABLED=1/" "$served/Quorvel.ini"
python3 - "$served/data/schedule.lst" <<'PY'
import sys, time
start = int(time.time()) + 365 * 86400
with open(sys.argv[1], "w") as f:
    for i in range(10000):
        f.write(time.strftime("%m/%d/%Y %H:%M:%S", time.localtime(start + 60 * i)) + " welcome.txt\n")
PY
: > "$served/data/schedule_temp.lst"

declare -A pid_of
for station in sample served; do
  (cd "$work/$station" && exec env QT_QPA_PLATFORM=offscreen "$exe" >/dev/null 2>&1) &
  pids+=($!)
  pid_of[$station]=$!
done

# The served station is up once every listener answers (the mail ports with
# their 220); then both get a few seconds to settle.
python3 - "$smtp1" "$smtp2" "$chat" "$admin" <<'PY'
import socket, sys, time
deadline = time.monotonic() + 60
for i, port in enumerate(int(p) for p in sys.argv[1:]):
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                if i < 2:
                    greeting = s.recv(100)
                    if not greeting.startswith(b"220"):
                        sys.exit(f"port {port} greeted {greeting!r}")
                    s.sendall(b"QUIT\r\n")
                    s.recv(100)
            break
        except OSError:
            if time.monotonic() > deadline:
                sys.exit(f"nothing listens on port {port}")
            time.sleep(0.2)
PY
sleep 5
queued=$(grep -c "welcome.txt" "$served/data/schedule.lst")
if grep -qs "Sending file" "$served"/log/*.log; then
  echo "the served station is sending; its queue was meant to wait"
  exit 1
fi

# Nanoseconds that the process's threads have run (finer than the clock
# ticks of /proc/PID/stat; an idle station starts and ends no thread).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'; }
results="$work/results"
: > "$results"
for round in $(seq 1 "$rounds"); do
  declare -A start
  for station in sample served; do start[$station]=$(cpu_ns "${pid_of[$station]}"); done
  sleep "$seconds"
  for station in sample served; do
    used=$(( $(cpu_ns "${pid_of[$station]}") - start[$station] ))
    percent=$(awk -v ns="$used" -v s="$seconds" 'BEGIN { printf "%.4f", 100 * ns / 1e9 / s }')
    echo "round $round: $station CPU $percent % of one core"
    echo "$station $percent" >> "$results"
  done
done

echo
echo "idle, $rounds rounds of $seconds s; served: 4 listeners, $queued queued entries, scheduler on"
python3 - "$results" <<'PY'
import statistics, sys
figures = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    figures.setdefault(key, []).append(float(value))
for key in ("sample", "served"):
    v = figures[key]
    print(f"{key:<7} % of one core: min {min(v):.4f}  median {statistics.median(v):.4f}  max {max(v):.4f}")
PY
