#!/usr/bin/env bash
# A private PulseAudio server with null sinks, for tests. It lives entirely in
# DIR (runtime, state, home, socket, log) and touches nothing of the user's.
#
#   scripts/test-pulse.sh start DIR [NAME=DESCRIPTION ...]
#       starts the server (default sink: orb_null=OrbNull, 48 kHz) and prints
#       PULSE_SERVER=unix:DIR/native once it answers; give that to every client.
#       Each sink's monitor is NAME.monitor, for
#       parec -d NAME.monitor --raw --format=s16le --rate=48000 --channels=2
#   scripts/test-pulse.sh stop DIR
#       stops it and waits until it is gone (DIR itself stays).
# A C++ fixture over this script: src/hardware/test_support/pulse_fixture.h.
set -euo pipefail

cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [NAME=DESCRIPTION ...]" >&2; exit 2; }
dir="$(cd "$dir" 2>/dev/null && pwd || echo "$dir")"

server_env() {
  env PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state" HOME="$dir/home" \
      XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run" "$@"
}

case "$cmd" in
start)
  shift 2
  mkdir -p "$dir/run" "$dir/state" "$dir/home"
  [ $# -gt 0 ] || set -- "orb_null=OrbNull"
  loads=()
  for sink in "$@"; do
    name="${sink%%=*}"; description="${sink#*=}"
    loads+=("--load=module-null-sink sink_name=$name rate=48000 sink_properties=device.description=$description")
  done
  loads+=("--load=module-native-protocol-unix auth-anonymous=1 socket=$dir/native")
  # A server left behind by a test that crashed goes by itself once no client
  # has been connected for ORB_TEST_PULSE_IDLE_EXIT seconds (default 120).
  server_env pulseaudio --daemonize=yes --exit-idle-time="${ORB_TEST_PULSE_IDLE_EXIT:-120}" --disallow-exit -n --use-pid-file=yes \
      --log-target="file:$dir/pulse.log" "${loads[@]}"
  for _ in $(seq 100); do
    if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
      echo "PULSE_SERVER=unix:$dir/native"
      exit 0
    fi
    sleep 0.05
  done
  echo "the private PulseAudio did not answer; see $dir/pulse.log" >&2
  exit 1
  ;;
stop)
  pidfile="$dir/run/pid"
  [ -f "$pidfile" ] || exit 0
  pid="$(cat "$pidfile")"
  # Only a daemon started from this folder, whatever the pid file says.
  tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "socket=$dir/native" || exit 0
  # Nothing of a test server is worth keeping, and its clean exit takes
  # about two seconds: kill it outright.
  kill -KILL "$pid" 2>/dev/null || exit 0
  # Gone once it is no longer running (a zombie waiting for its reaper counts).
  for _ in $(seq 100); do
    state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)"
    [ -z "$state" ] || [ "$state" = Z ] && exit 0
    sleep 0.02
  done
  ;;
*)
  echo "usage: $0 start|stop DIR [NAME=DESCRIPTION ...]" >&2; exit 2 ;;
esac
