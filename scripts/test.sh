#!/usr/bin/env bash
# Builds and runs every test: a normal build (warnings are errors), then the
# whole suite again under AddressSanitizer with UBSan and under ThreadSanitizer.
# Ends with one line per build (the tests that passed, failed and were skipped,
# and the name of each skipped one) and the totals; the exit status is 0 only
# when every build passed and no test failed.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" --tests || exit 1
jobs="$(nproc)"

summary=()
total_passed=0
total_failed=0
total_skipped=0
status=0

# not_run <ctest log> <Skipped|Disabled>: the names of the tests that did not
# run for that reason, one a line.
not_run() {
  sed -n '/^The following tests did not run:/,/^$/p' "$1" |
    sed -nE "s/^[[:space:]]*[0-9]+ - (.*) \\($2\\)\$/\\1/p"
}

# run_suite <title> <build folder> [cmake options...]
run_suite() {
  local title="$1" dir="$2"; shift 2
  local start=$SECONDS log="$dir/ctest-run.log"
  echo "== $title"
  if ! cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null ||
     ! cmake --build "$dir" -j "$jobs"; then
    summary+=("$title: build failed")
    status=1
    return
  fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line passed failed all
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  all="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
  if [ -z "$line" ]; then
    failed=0 all=0
  fi
  # ctest counts a skipped test among the passed ones, leaves a disabled one
  # out of its total, and names both under "The following tests did not
  # run:" as "<n> - <name> (Skipped)" or "(Disabled)".
  local skipped=() disabled=() name
  mapfile -t skipped < <(not_run "$log" Skipped)
  mapfile -t disabled < <(not_run "$log" Disabled)
  passed=$((all - failed - ${#skipped[@]}))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + ${#skipped[@]}))
  summary+=("$title: $passed passed, $failed failed, ${#skipped[@]} skipped, $((SECONDS - start)) s")
  for name in "${skipped[@]}"; do
    summary+=("  skipped: $name")
  done
  for name in "${disabled[@]}"; do
    summary+=("  disabled: $name")
  done
  [ "$rc" -eq 0 ] || status=1
}

run_suite "tests" "$top/build-test" -DQUORVEL_WERROR=ON

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "tests under AddressSanitizer and UBSan" "$top/build-asan" -DQUORVEL_SANITIZE=address

TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp" \
  run_suite "tests under ThreadSanitizer" "$top/build-tsan" -DQUORVEL_SANITIZE=thread

echo
echo "== summary"
for line in "${summary[@]}"; do
  echo "$line"
done
echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$status"
