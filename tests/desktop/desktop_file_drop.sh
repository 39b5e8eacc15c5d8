#!/usr/bin/env bash
# Files dragged from another program onto the desktop window, under Xvfb: a
# small GTK program offers two files (and a web link) as a real XDND drag,
# xdotool moves the pointer, and the page reports the shell's file-drop event
# as OSC datagrams. The same files dropped on a second window reach only that
# window; a drag that offers only a web link must not reach the page, and a
# drag inside the page must still work as before.
set -uo pipefail
BIN="${1:?path to orbelune-design}"
SOURCE="${2:?path to orb_drag_source}"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ORB_FILE_DROP_IN_XVFB:-}" ]; then
  ORB_FILE_DROP_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

. "$HERE/common.sh"
desktop_test_setup file-drop file_drop.js
mkdir -p "$WORK/show files"
FILE_A="$WORK/show files/Clé 1.wav"
FILE_B="$WORK/show files/b#2.mp3"
touch "$FILE_A" "$FILE_B"

"$BIN" > "$WORK/app.log" 2>&1 &

# wait_for PATTERN FILE SECONDS
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -q -- "$1" "$2" && return 0; sleep 0.1; done
  return 1
}

# drag X1 Y1 X2 Y2: press, move in steps (past the drag threshold), release.
drag() {
  local i
  xdotool mousemove "$1" "$2"; sleep 0.3
  xdotool mousedown 1; sleep 0.2
  for ((i = 1; i <= 20; i++)); do
    xdotool mousemove $(($1 + ($3 - $1) * i / 20)) $(($2 + ($4 - $2) * i / 20)); sleep 0.05
  done
  xdotool mousemove $(($3 + 2)) $(($4 + 2)); sleep 0.5
  xdotool mouseup 1
}

# external_drag NAME DROP_X DROP_Y TARGET ITEM...: from a drag source window
# right of the app's windows.
external_drag() {
  local name="$1" x="$2" y="$3"; shift 3
  "$SOURCE" 1000 100 "$@" > "$WORK/$name.txt" 2>&1 &
  wait_for "^ready" "$WORK/$name.txt" 10 || { echo "the drag source did not start"; return; }
  sleep 0.3
  drag 1100 200 "$x" "$y"
  wait_for "^drag-end" "$WORK/$name.txt" 10
}

fail=0
expect() { if grep -q -- "$1" "$2"; then echo "ok   $1"; else echo "FAIL $1 (in $2)"; fail=1; fi; }
refuse() { if grep -q -- "$1" "$2"; then echo "FAIL $1 (in $2)"; fail=1; else echo "ok   no $1"; fi; }

if wait_for "/ready\|/failed" "$WORK/osc.txt" 90; then
  # Without a window manager the main window sits at the top left and the
  # second one in the middle of the screen, over the main window's lower half.
  eval "$(xdotool search --sync --name 'Orbelune Design$' getwindowgeometry --shell | grep -E '^(X|Y)=')"
  eval "$(xdotool search --sync --name '^Second window$' getwindowgeometry --shell |
          sed -n 's/^X=/X2=/p; s/^Y=/Y2=/p')"
  external_drag files $((X + 700)) $((Y + 150)) text/uri-list "$FILE_A" https://example.invalid/x.wav "$FILE_B"
  wait_for "/file_drop" "$WORK/osc.txt" 10
  external_drag second $((X2 + 150)) $((Y2 + 75)) text/uri-list "$FILE_B"
  wait_for "dropped on window 'drop-second'" "$XDG_DATA_HOME/design.orbelune.app/orbelune.log" 10
  external_drag links $((X + 700)) $((Y + 150)) text/uri-list https://example.invalid/y.wav
  sleep 1
  drag $((X + 120)) $((Y + 200)) $((X + 480)) $((Y + 200))
  wait_for "/page_drop" "$WORK/osc.txt" 10
fi

expect "/ready" "$WORK/osc.txt"
# Both files in drop order, the web link left out; the source was told "copy".
expect "/file_drop ss \"$FILE_A\" \"$FILE_B\"" "$WORK/osc.txt"
expect "drag-end succeeded=1 action=copy" "$WORK/files.txt"
expect "1 file(s) dropped on window 'drop-second'" "$XDG_DATA_HOME/design.orbelune.app/orbelune.log"
# A drop without a local file is refused and reported to nobody.
expect "drag-end succeeded=0" "$WORK/links.txt"
# The page's own drag arrives; by then exactly one file drop was reported to
# this window, no drag of files reached the page, and it is still the app's page.
expect '/page_drop ssss "page-item" "1" "0" "orbelune://app/' "$WORK/osc.txt"
refuse "Could not open link" "$WORK/app.log"
expect "2 file(s) dropped on window 'main'" "$XDG_DATA_HOME/design.orbelune.app/orbelune.log"
if ((fail)); then
  for f in app.log osc.txt files.txt second.txt links.txt; do echo "--- $f"; cat "$WORK/$f" 2>/dev/null; done
fi
exit $fail
