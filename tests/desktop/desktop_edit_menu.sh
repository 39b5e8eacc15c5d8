#!/usr/bin/env bash
# The native Edit menu under Xvfb: its Undo and Redo (by their accelerators
# and by keyboard navigation of the menu bar) take the page's document back
# and forward, and while a text field has the focus they run the field's own
# text undo instead. The page reports what happened as OSC datagrams; the
# items' labels ("Undo Move Cue") and whether they can be chosen are read from
# the accessibility bus of a private session bus, as a screen reader reads them.
set -uo pipefail
BIN="${1:?path to orbelune-design}"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ORB_EDIT_MENU_IN_XVFB:-}" ]; then
  ORB_EDIT_MENU_IN_XVFB=1 exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

. "$HERE/common.sh"
desktop_test_setup edit-menu edit_menu.js

"$BIN" > "$WORK/app.log" 2>&1 &

# wait_for PATTERN FILE SECONDS
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -q -- "$1" "$2" && return 0; sleep 0.1; done
  return 1
}

fail=0
step() { if wait_for "$1" "$WORK/osc.txt" 20; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
# menu UNDO_LABEL UNDO_ON REDO_LABEL REDO_ON: the Edit menu's first two items read so.
menu() { if /usr/bin/python3 "$HERE/edit_menu_items.py" "$@"; then echo "ok   menu"; else echo "FAIL menu"; fail=1; fi; }

step /ready
menu "Undo Move Cue" 1 "Redo" 0
# The title ends with the product name (the project and the unsaved mark stand before it).
WIN=$(xdotool search --sync --name 'Orbelune Design$' | head -1)
xdotool windowfocus --sync "$WIN"; sleep 0.5
xdotool key --window "$WIN" ctrl+z
step /undone/accelerator
menu "Undo Change Dashboard" 1 "Redo Move Cue" 1
xdotool key --window "$WIN" ctrl+shift+z
step /redone/accelerator
menu "Undo Move Cue" 1 "Redo" 0
# The menu bar by keyboard: F10 opens the application menu, Right the Edit
# menu, Down selects Undo (the first item), Return runs it.
xdotool key --window "$WIN" F10; sleep 0.5
xdotool key --window "$WIN" Right; sleep 0.5
xdotool key --window "$WIN" Down; sleep 0.3
xdotool key --window "$WIN" Return
step /undone/menu
menu "Undo Change Dashboard" 1 "Redo Move Cue" 1
xdotool key --window "$WIN" F8
step /field
# A text field has the focus: the items run its own text undo, unnamed.
menu "Undo" 1 "Redo" 1
sleep 0.5
xdotool type --window "$WIN" --delay 100 ab
step /typed
sleep 0.5
xdotool key --window "$WIN" ctrl+z
# The field's text went back; the document stayed where it was.
step /field-undone/First
step /fresh
menu "Undo" 0 "Redo" 0
step /done

if ((fail)); then echo "--- app output"; cat "$WORK/app.log"; echo "--- osc"; cat "$WORK/osc.txt"; fi
exit $fail
