#!/usr/bin/env bash
# Show time in the desktop front end under Xvfb: the main window builds a show
# whose scene plays a tone into a private PulseAudio null sink and sends an OSC
# cue, presses Play Show, and the Play Show window (a second GTK window) has
# its dashboard button pressed three times. The captured sink holds the tone,
# the receiver three cue messages; Stop Show closes the second window and the
# sink falls silent.
set -uo pipefail
BIN="${1:?path to orbelune-design}"
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
if [ -z "${ORB_SHOW_IN_XVFB:-}" ]; then
  ORB_SHOW_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

. "$HERE/common.sh"
desktop_test_setup show show.js
PULSE_DIR="$WORK/pulse"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; "$ROOT/scripts/test-pulse.sh" stop "$PULSE_DIR"; rm -rf "$WORK"' EXIT
mkdir -p "$PULSE_DIR"
eval "export $("$ROOT/scripts/test-pulse.sh" start "$PULSE_DIR" | grep '^PULSE_SERVER=')"
TONE="$WORK/tone 440.wav"
sox -n -r 48000 -c 2 -b 16 "$TONE" synth 20 sine 440 vol 0.3
sed -i "s|__TONE__|$TONE|" "$ORBELUNE_DESKTOP_TEST_SCRIPT"

# What the sink plays, s16le stereo at 48 kHz: 192000 bytes a second.
CAPTURE="$WORK/capture.raw"
parec -d orb_null.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 > "$CAPTURE" &
"$BIN" > "$WORK/app.log" 2>&1 &

# wait_for PATTERN FILE SECONDS
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -q -- "$1" "$2" && return 0; sleep 0.1; done
  return 1
}
bytes() { stat -c %s "$CAPTURE"; }

fail=0
expect() { if grep -q -- "$1" "$2"; then echo "ok   $1"; else echo "FAIL $1 (in $2)"; fail=1; fi; }
check() { if [ "$2" = "$3" ]; then echo "ok   $1: $2"; else echo "FAIL $1: $2, expected $3"; fail=1; fi; }
play_windows() { xdotool search --name '^Orbelune - Play Show$' 2>/dev/null | wc -l; }

SOUND_END=0 QUIET_START=0 QUIET_END=0
# The main window waits 1.5 s after the presses before it presses Stop Show.
if wait_for "/main/presses\|/failed" "$WORK/osc.txt" 120 && ! grep -q /failed "$WORK/osc.txt"; then
  check "Play Show windows while playing" "$(play_windows)" 1
  check "cue messages while playing" "$(grep -c '/show/go i 7' "$WORK/osc.txt")" 3
fi
if wait_for "/main/stopping\|/failed" "$WORK/osc.txt" 20 && ! grep -q /failed "$WORK/osc.txt"; then
  SOUND_END=$(bytes)
  if wait_for "/main/stopped\|/failed" "$WORK/osc.txt" 20; then
    # Whatever the sound server still had buffered plays out first.
    sleep 0.5
    QUIET_START=$(bytes)
    sleep 1.5
    QUIET_END=$(bytes)
    check "Play Show windows after Stop Show" "$(play_windows)" 0
  fi
fi
xwininfo -root -tree > "$WORK/windows.txt"
# ORB_KEEP_CAPTURE=FILE keeps what the sink played, for a closer look.
[ -z "${ORB_KEEP_CAPTURE:-}" ] || cp "$CAPTURE" "$ORB_KEEP_CAPTURE"

expect "/play/ready s \"OPENING\"" "$WORK/osc.txt"
expect "/play/pressed ss \"3\" \"active\"" "$WORK/osc.txt"
expect '/main/presses s "3"' "$WORK/osc.txt"
expect '/main/stopped s "Play Show"' "$WORK/osc.txt"
check "cue messages in all" "$(grep -c '/show/go i 7' "$WORK/osc.txt")" 3
expect "Window 'play-show-window' opened" "$XDG_DATA_HOME/design.orbelune.app/orbelune.log"

# Up to Stop Show the capture holds the tone; after it the sink is silent.
read -r LOUD AT_440 SOUNDING QUIET < <(python3 "$HERE/sink_levels.py" "$CAPTURE" 440 "$SOUND_END" "$QUIET_START" "$QUIET_END")
echo "before Stop Show: rms $LOUD, ${AT_440}% of it at 440 Hz, sounding ${SOUNDING}% of the time; after: rms $QUIET"
if ((LOUD > 3000 && AT_440 > 80 && SOUNDING > 30)); then echo "ok   the tone sounds"; else echo "FAIL the tone sounds"; fail=1; fi
if ((QUIET >= 0 && QUIET < 30)); then echo "ok   silence after Stop Show"; else echo "FAIL silence after Stop Show"; fail=1; fi

if ((fail)); then
  for f in app.log osc.txt windows.txt; do echo "--- $f"; cat "$WORK/$f" 2>/dev/null; done
fi
exit $fail
