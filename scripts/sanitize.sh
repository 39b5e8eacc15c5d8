#!/usr/bin/env bash
# Builds the C++ suites under the sanitizers and runs them.
#   scripts/sanitize.sh [asan|tsan|all] [REGEX]        default: all
#     asan  AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), every C++ suite
#     tsan  ThreadSanitizer (build-tsan/), the suites whose code runs on several
#           threads, then browser mode's server under a real page (Playwright)
#     REGEX is handed to `ctest -R` to run fewer tests (then the page is left out).
#   ORB_SANITIZE_TARGETS="a b"   build and run only these test programs (the page is left out)
#   ORB_SANITIZE_BUILD_ONLY=1    build, run nothing (scripts/test.sh builds while other tests run)
# Each build folder has its own sanitizer logs (build-*/sanitizer-logs/): every
# process a test starts, the executable included, writes its reports there, so a
# report in a child whose exit status a test ignores still fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

MODE="${1:-all}"
REGEX="${2:-}"
case "$MODE" in asan|tsan|all) ;; *) echo "usage: $0 [asan|tsan|all] [ctest -R regex]" >&2; exit 2 ;; esac

# Not run under the sanitizers:
#  - package_install, update_e2e: they build and install release packages with
#    scripts/release.sh (a plain release build of their own), so they would not
#    test the sanitizer build at all;
#  - internal_header_*: compile probes that are expected to fail to build; no code runs;
#  - thin_executable: checks which libraries the executable links, and a
#    sanitizer build links its runtime by design.
EXCLUDE='^(package_install|update_e2e|internal_header_.*|thin_executable)$'

# The suites with threads of their own: dispatcher and commands (command table,
# facilities), DMX output and recorder, audio sessions, the event channel and
# the logger, the coordinator, trigger inputs, OSC and MIDI input.
TSAN_LABELS='^(command_table_test|facilities_test|dmx_async_mutex_test|dmx_output_test|dmx_recorder_test|audio_session_test|audio_pulse_playback_test|logger_test|remote_coordinator_test|remote_tls_test|trigger_inputs_test|osc_input_test|osc_sender_test|midi_input_test|enttec_test|net_test|netdmx_loopback_test)$'
# Browser mode's server (HTTP, WebSocket, the event channel to pages) under a real page.
TSAN_PAGES=(browser-mode.spec.ts)

SUPP="$ROOT/scripts/sanitize"
export ORB_TEST_HOME="$(mktemp -d /tmp/orbelune-sanitize.XXXXXX)"
export XDG_DATA_HOME="$ORB_TEST_HOME/data" XDG_CONFIG_HOME="$ORB_TEST_HOME/config" XDG_CACHE_HOME="$ORB_TEST_HOME/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
trap 'rm -rf "$ORB_TEST_HOME"' EXIT

failed=()

# configure_and_build DIR SANITIZER
configure_and_build() {
  local dir="$1" sanitizer="$2" launcher=()
  # ccache where the machine has it (a developer's); a fresh machine builds without.
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE="$sanitizer" -DORB_TEST_HOOKS=ON \
    "${launcher[@]}" >/dev/null || return 1
  # shellcheck disable=SC2086
  cmake --build "$dir" --target ${ORB_SANITIZE_TARGETS:-orb_tests}
}

# check_logs DIR NAME: prints every report written and fails when there is one.
check_logs() {
  local dir="$1" name="$2" logs
  logs=$(find "$dir/sanitizer-logs" -type f -size +0 2>/dev/null)
  if [ -n "$logs" ]; then
    echo "=== $name: sanitizer reports"
    for f in $logs; do echo "--- $f"; cat "$f"; done
    return 1
  fi
}

# labels_for [REGEX]: the `ctest -L` regex of the programs to run. With
# ORB_SANITIZE_TARGETS only those built (and matching REGEX when given), since
# a program that was not built would count as a failed test.
labels_for() {
  local only="${1:-}" picked=() t
  if [ -z "${ORB_SANITIZE_TARGETS:-}" ]; then echo "$only"; return; fi
  for t in $ORB_SANITIZE_TARGETS; do
    if [ -z "$only" ] || [[ "$t" =~ $only ]]; then picked+=("$t"); fi
  done
  local IFS='|'
  echo "^(${picked[*]:-none})\$"
}

run_ctest() {
  local dir="$1" labels="$2"
  # One at a time, and as in scripts/test.sh a test that fails runs once more,
  # since several suites drive real devices against the clock (and sanitizers
  # slow them); every test that needed it is named, and added to the file
  # ORB_RETRIES_FILE names, where scripts/test.sh lists them at the end.
  local args=(--test-dir "$dir" --output-on-failure -j1 --timeout 900 -E "$EXCLUDE")
  [ -n "$labels" ] && args+=(-L "$labels")
  [ -n "$REGEX" ] && args+=(-R "$REGEX")
  ctest "${args[@]}" && return 0
  local again
  again=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  [ -n "$again" ] || return 1
  echo "=== running again: $(echo $again)"
  ctest --test-dir "$dir" --output-on-failure -j1 --timeout 900 --rerun-failed || return 1
  echo "=== passed only when run again: $(echo $again)"
  if [ -n "${ORB_RETRIES_FILE:-}" ]; then
    local name
    for name in $again; do echo "$(basename "$dir"): $name" >> "$ORB_RETRIES_FILE"; done
  fi
}

if [ "$MODE" = asan ] || [ "$MODE" = all ]; then
  echo "=== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
  if ! configure_and_build build-asan address; then
    failed+=("asan build")
  elif [ "${ORB_SANITIZE_BUILD_ONLY:-0}" != 1 ]; then
    rm -rf build-asan/sanitizer-logs; mkdir -p build-asan/sanitizer-logs
    # detect_stack_use_after_return stays off: Boost's coroutine frames and
    # GLib's main loop switch stacks, which that mode cannot follow. Allocation
    # stacks are walked the slow way: the sound server's and MIDI libraries are
    # built without frame pointers, and a leak inside them must show who called
    # them for its suppression (or its fault) to be found.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:log_path=$ROOT/build-asan/sanitizer-logs/asan"
    export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp:log_path=$ROOT/build-asan/sanitizer-logs/ubsan"
    run_ctest build-asan "$(labels_for)" || failed+=("asan tests")
    check_logs build-asan asan || failed+=("asan reports")
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  fi
fi

if [ "$MODE" = tsan ] || [ "$MODE" = all ]; then
  echo "=== ThreadSanitizer (build-tsan)"
  if ! configure_and_build build-tsan thread; then
    failed+=("tsan build")
  elif [ "${ORB_SANITIZE_BUILD_ONLY:-0}" != 1 ]; then
    rm -rf build-tsan/sanitizer-logs; mkdir -p build-tsan/sanitizer-logs
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:log_path=$ROOT/build-tsan/sanitizer-logs/tsan"
    run_ctest build-tsan "$(labels_for "$TSAN_LABELS")" || failed+=("tsan tests")
    if [ -z "$REGEX" ] && [ -z "${ORB_SANITIZE_TARGETS:-}" ]; then
      echo "=== browser mode under ThreadSanitizer: ${TSAN_PAGES[*]}"
      (cd ui && ORB_BINARY="$ROOT/build-tsan/orbelune-design" npx playwright test "${TSAN_PAGES[@]}") || failed+=("tsan pages")
    fi
    check_logs build-tsan tsan || failed+=("tsan reports")
    unset TSAN_OPTIONS
  fi
fi

if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}"
  exit 1
fi
echo "No sanitizer findings."
