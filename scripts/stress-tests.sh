#!/usr/bin/env bash
# Runs the threaded test programs many times on two loaded cores, to catch the
# tests that pass on an idle machine and fail on a busy one.
#
#   scripts/stress-tests.sh [build folder] [runs] [cores]
#
# or through the environment: QUORVEL_STRESS_BUILD, QUORVEL_STRESS_RUNS,
# QUORVEL_STRESS_CORES. Defaults: build-test (the plain build scripts/test.sh
# makes), 50 runs, the machine's last two cores (e.g. "6,7").
#
# Each program runs pinned to the two cores while two spinning shells share
# them. The programs: every test program of tests/servers and tests/modems/afsk, and
# both programs of tests/app, run whole: the station under test starts its own
# threads (the serial line's writer, the listeners, the sound and PSK31 workers)
# and tests that drive it from other threads are spread over nearly every suite
# of both, and a whole run takes seconds.
#
# Prints per program the runs, the failures, the wall time and the failing
# tests with how often each failed; a run that crashed or hung names the test
# it was in. The output of each failed run is kept in <build>/stress-logs/.
# The exit status is 0 only when every run passed.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

build="${1:-${QUORVEL_STRESS_BUILD:-$top/build-test}}"
runs="${2:-${QUORVEL_STRESS_RUNS:-50}}"
cpus="$(getconf _NPROCESSORS_ONLN)"
if [ "$cpus" -ge 2 ]; then
  default_cores="$((cpus - 2)),$((cpus - 1))"
else
  default_cores="0"
fi
cores="${3:-${QUORVEL_STRESS_CORES:-$default_cores}}"
# A run that takes longer than this has hung (ctest gives each case 120 s).
run_timeout="${QUORVEL_STRESS_TIMEOUT:-600}"

if [ ! -d "$build" ]; then
  echo "stress-tests: no build folder $build; build it first (./scripts/test.sh)" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "stress-tests: the number of runs must be a positive number, not \"$runs\"" >&2
  exit 2
fi
if ! taskset -c "$cores" true 2>/dev/null; then
  echo "stress-tests: cannot pin to cores \"$cores\"" >&2
  exit 2
fi

programs=()
for dir in servers modems/afsk; do
  for p in "$build/tests/$dir"/test_*; do
    [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
  done
done
for p in "$build/tests/app/test_station" "$build/tests/app/test_window"; do
  [ -x "$p" ] && programs+=("$p")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "stress-tests: no test programs in $build/tests; build them first (./scripts/test.sh)" >&2
  exit 2
fi

# The environment scripts/test.sh and ctest give the tests; each sanitizer
# reads only its own options, so one set serves every build.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp"

logs="$build/stress-logs"
mkdir -p "$logs"
work="$(mktemp -d)"

spinners=()
runner=""
cleanup() {
  for pid in $runner "${spinners[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  spinners+=("$!")
done

echo "== $runs runs of each program on cores $cores, beside two spinners ($build)"
status=0
summary=()
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  failed=0
  start=$SECONDS
  : >"$work/failures"
  for ((run = 1; run <= runs; run++)); do
    out="$work/run.log"
    # In the background, so that an interrupt ends the script (and the run)
    # at once rather than after the run.
    (cd "$(dirname "$program")" && exec timeout -k 10 "$run_timeout" taskset -c "$cores" "$program") >"$out" 2>&1 &
    runner=$!
    wait "$runner"
    rc=$?
    runner=""
    [ "$rc" -eq 0 ] && continue
    failed=$((failed + 1))
    cp "$out" "$logs/$name-$run.log"
    # Failed cases print "[  FAILED  ] Suite.Name (12 ms)"; a run that ended
    # inside a case left its "[ RUN      ]" line without an end.
    names="$(sed -nE 's/^\[  FAILED  \] ([^ ]+) .*\([0-9]+ ms\)$/\1/p' "$out")"
    open="$(awk '/^\[ RUN      \]/ { t = $4 } /^\[       OK \]|^\[  FAILED  \]/ { t = "" } END { print t }' "$out")"
    if [ -n "$open" ]; then
      if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        names+=$'\n'"$open (hung)"
      else
        names+=$'\n'"$open (ended with status $rc)"
      fi
    fi
    names="$(sed '/^$/d' <<<"$names")"
    [ -n "$names" ] || names="(the program ended with status $rc outside any test)"
    echo "$names" >>"$work/failures"
    printf '%s run %d failed (status %d): %s\n' "$name" "$run" "$rc" "$(paste -sd ' ' <<<"$names")"
  done
  line="$name: $runs runs, $failed failed, $((SECONDS - start)) s"
  echo "$line"
  summary+=("$line")
  if [ "$failed" -gt 0 ]; then
    status=1
    while read -r count test; do
      summary+=("    ${count}x $test")
    done < <(sort "$work/failures" | uniq -c | sort -rn)
  fi
done

echo
echo "== summary (cores $cores, $runs runs each)"
for line in "${summary[@]}"; do
  echo "$line"
done
[ "$status" -eq 0 ] || echo "failed runs' output: $logs/"
exit "$status"
