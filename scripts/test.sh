#!/usr/bin/env bash
# Sets up the machine, builds everything, and runs every test: the C++ suites
# (CTest), the UI unit tests (Vitest) and the end-to-end tests (Playwright in
# Chromium against browser mode; the desktop window under Xvfb).
set -uo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh || { echo "setup failed"; exit 1; }

# Nothing a test does may touch the user's own folders.
export ORB_TEST_HOME="$(mktemp -d /tmp/orbelune-test.XXXXXX)"
export XDG_DATA_HOME="$ORB_TEST_HOME/data" XDG_CONFIG_HOME="$ORB_TEST_HOME/config" XDG_CACHE_HOME="$ORB_TEST_HOME/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

failed=()
run() {
  local name="$1"; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

# One test at a time: several suites drive real devices (a sound server, pseudo
# terminals, UDP peers) against the clock. A test that fails is run once more,
# so a single late wake-up on a busy machine does not fail the run; a real
# fault fails both times.
run "C++ tests" ctest --test-dir build --output-on-failure -j1 --timeout 600 --repeat until-pass:2
run "UI unit tests" bash -c 'cd ui && npm test --silent'
run "End-to-end tests" bash -c 'cd ui && npm run e2e --silent'
# Two minutes of a show with real parts: memory, OSC cues missed and late,
# DMX frame intervals, sounds (bench/soak.sh; the lead runs the full hour).
run "Soak (2 minutes)" bench/soak.sh 2
# The parsers that meet outside bytes (bridge requests, Enttec frames, OSC
# packets, project files) and the dispatcher and OSC sender, built and run
# under AddressSanitizer and UndefinedBehaviorSanitizer; scripts/sanitize.sh
# without ORB_SANITIZE_TARGETS runs every suite, and ThreadSanitizer.
run "Sanitizers (fast suites)" env ORB_SANITIZE_TARGETS="request_text_test dispatcher_test enttec_test osc_input_test osc_sender_test project_files_test" \
  scripts/sanitize.sh asan

rm -rf "$ORB_TEST_HOME"
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}"
  exit 1
fi
echo "All test groups passed."
