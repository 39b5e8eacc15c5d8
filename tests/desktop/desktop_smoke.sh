#!/usr/bin/env bash
# The desktop front end under Xvfb: the main window appears with its title and
# menu bar, and the page inside it reaches the core (commands, shell requests,
# events, a second window) — each step reported as a real OSC datagram.
set -uo pipefail
BIN="${1:?path to orbelune-design}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/common.sh"
desktop_test_setup desktop roundtrip.js

run_until_reported "$BIN"

fail=0
expect() { if grep -q -- "$1" "$2"; then echo "ok   $1"; else echo "FAIL $1 (in $2)"; fail=1; fi; }
expect '"Orbelune Design"' "$WORK/windows.txt"
expect ' 800x6' "$WORK/windows.txt"
expect "/version/0.1.21" "$WORK/osc.txt"
expect "/event/log_message/SYS" "$WORK/osc.txt"
expect "/duplicate/refused" "$WORK/osc.txt"
expect "/argerror/port" "$WORK/osc.txt"
expect "/destroyed/play-show-window" "$WORK/osc.txt"
expect "/done" "$WORK/osc.txt"
expect "Window 'main' opened" "$XDG_DATA_HOME/design.orbelune.app/orbelune.log"
if ((fail)); then echo "--- app output"; cat "$WORK/app.log"; echo "--- osc"; cat "$WORK/osc.txt"; fi
exit $fail
