#!/usr/bin/env bash
# Sets up the machine, builds everything, and runs every test: the C++ suites
# (CTest), the UI unit tests (Vitest), the end-to-end tests (Playwright in
# Chromium against browser mode; the desktop window under Xvfb), a two-minute
# soak and the sanitizer suites. At the end it prints the time of each group,
# the ten slowest tests and every test that passed only when run again.
#
# One group or one test, once a full run has set up and built (README.md):
#   ctest --test-dir build -L dispatcher_test              one C++ program
#   ctest --test-dir build -R 'SessionTest\.'              C++ tests by name
#   (cd ui && npx vitest run src/model/history.test.ts)    one UI unit test file
#   (cd ui && npx playwright test e2e/undo.spec.ts)        one end-to-end spec
set -uo pipefail
cd "$(dirname "$0")/.."

# Nothing a test does may touch the user's own folders.
export ORB_TEST_HOME="$(mktemp -d /tmp/orbelune-test.XXXXXX)"
export XDG_DATA_HOME="$ORB_TEST_HOME/data" XDG_CONFIG_HOME="$ORB_TEST_HOME/config" XDG_CACHE_HOME="$ORB_TEST_HOME/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
REPORTS="$ORB_TEST_HOME/reports"
mkdir -p "$REPORTS"

failed=()   # groups that failed
timings=()  # "seconds<TAB>group<TAB>passed|FAILED"
# Every test that failed once and passed when run again, one line each
# (scripts/sanitize.sh adds its own).
export ORB_RETRIES_FILE="$REPORTS/retried.txt"
: > "$ORB_RETRIES_FILE"
started=$(date +%s)

group() {
  local name="$1" t0 status
  shift
  echo "=== $name"
  t0=$(date +%s)
  "$@"
  status=$?
  local result=passed
  ((status == 0)) || { result=FAILED; failed+=("$name"); }
  timings+=("$(($(date +%s) - t0))	$name	$result")
  echo "=== $name: $result ($(($(date +%s) - t0)) s)"
  return $status
}

# beside SLUG NAME CMD...: runs a group in the background at the lowest
# priority, its output kept until join_group SLUG prints it and records it.
beside() {
  local slug="$1" name="$2"
  shift 2
  (
    t0=$(date +%s)
    nice -n 19 "$@" > "$REPORTS/$slug.log" 2>&1
    status=$?
    result=passed; ((status == 0)) || result=FAILED
    printf '%s\t%s\t%s\n' "$(($(date +%s) - t0))" "$name" "$result" > "$REPORTS/$slug.time"
    exit $status
  ) &
  eval "pid_${slug}=\$!"
}

join_group() {
  local slug="$1" pid line secs name result
  eval "pid=\$pid_${slug}"
  wait "$pid"
  line=$(cat "$REPORTS/$slug.time" 2>/dev/null) || line="0	$slug	FAILED"
  IFS=$'\t' read -r secs name result <<< "$line"
  echo "=== $name"
  cat "$REPORTS/$slug.log"
  echo "=== $name: $result ($secs s)"
  timings+=("$line")
  [ "$result" = passed ] || failed+=("$name")
}

summary() {
  echo
  echo "=== Time per group"
  local line total=$(($(date +%s) - started))
  for line in "${timings[@]}"; do
    IFS=$'\t' read -r secs name result <<< "$line"
    printf '  %-28s %4d:%02d  %s\n' "$name" $((secs / 60)) $((secs % 60)) "$result"
  done
  printf '  %-28s %4d:%02d\n' "Total" $((total / 60)) $((total % 60))
  python3 scripts/test_times.py "$REPORTS"
  if [ -s "$ORB_RETRIES_FILE" ]; then
    echo "=== Passed only when run again (a fault to mend if it recurs):"
    sed 's/^/  /' "$ORB_RETRIES_FILE"
  fi
}

finish() {
  summary
  rm -rf "$ORB_TEST_HOME"
  if ((${#failed[@]})); then
    echo "Failed: ${failed[*]}"
    exit 1
  fi
  echo "All test groups passed."
  exit 0
}

# The packages (Debian's and the UI's npm packages), then the two builds.
group "Set-up" bash -c 'ORB_SKIP_BUILD=1 ./scripts/setup.sh && ./scripts/build.sh deps' || finish
group "UI build" ./scripts/build.sh ui || finish
group "Core build" ./scripts/build.sh core || finish

# The sanitizer suites' build needs only the processor, and the tests leave
# most of it idle while they wait on devices, clocks and pages: it runs beside
# the C++, UI and end-to-end tests and the soak at the lowest priority, so
# that a test still gets the processor the moment it wakes, and is joined just
# before its suites run.
SANITIZE_TARGETS="request_text_test dispatcher_test enttec_test osc_input_test osc_sender_test project_files_test net_test"
beside asan_build "Sanitizer build (beside tests)" env ORB_SANITIZE_TARGETS="$SANITIZE_TARGETS" ORB_SANITIZE_BUILD_ONLY=1 \
  scripts/sanitize.sh asan

# Two at a time: the suites that share something (a fixed port, a display
# number, pseudo-terminals) hold a CTest resource lock, and the ones that
# rebuild or install the program run alone. A test that fails is run once
# more, alone, so that one late wake-up on a busy machine does not fail the
# run; a real fault fails both times, and every test that needed the second
# run is listed at the end.
cxx_tests() {
  local common=(--test-dir build --output-on-failure --timeout 600)
  ctest "${common[@]}" -j2 --output-junit "$REPORTS/ctest.xml" && return 0
  local again
  again=$(sed 's/^[0-9]*://' build/Testing/Temporary/LastTestsFailed.log 2>/dev/null)
  [ -n "$again" ] || return 1
  echo "=== C++ tests: running again, one at a time: $(echo $again)"
  ctest "${common[@]}" -j1 --rerun-failed --output-junit "$REPORTS/ctest-again.xml" || return 1
  local name
  for name in $again; do echo "build: $name" >> "$ORB_RETRIES_FILE"; done
}
group "C++ tests" cxx_tests

group "UI unit tests" bash -c 'cd ui && npx vitest run --reporter=default --reporter=json --outputFile.json="$0"' \
  "$REPORTS/vitest.json"

# The specs that share nothing run two at a time; the ones that measure timing
# or sound or use pseudo-terminals (the "alone" project of
# ui/playwright.config.ts) run one at a time after them.
e2e() {
  local status=0
  (cd ui && PLAYWRIGHT_JSON_OUTPUT_NAME="$REPORTS/e2e-together.json" npx playwright test --project=together \
    --reporter=list,json) || status=1
  (cd ui && PLAYWRIGHT_JSON_OUTPUT_NAME="$REPORTS/e2e-alone.json" npx playwright test --project=alone \
    --reporter=list,json) || status=1
  return $status
}
group "End-to-end tests" e2e

# Two minutes of a show with real parts: memory, OSC cues missed and late,
# DMX frame intervals, sounds (bench/soak.sh; the lead runs the full hour).
group "Soak (2 minutes)" bench/soak.sh 2

# The parsers that meet outside bytes (bridge requests, Enttec frames, OSC
# packets, project files) and the dispatcher and OSC sender, run under
# AddressSanitizer and UndefinedBehaviorSanitizer (built above);
# scripts/sanitize.sh without ORB_SANITIZE_TARGETS runs every suite, and ThreadSanitizer.
join_group asan_build
group "Sanitizers (fast suites)" env ORB_SANITIZE_TARGETS="$SANITIZE_TARGETS" scripts/sanitize.sh asan

finish
