#!/usr/bin/env bash
# The desktop's shell facilities under Xvfb, given bad requests from the page:
# wrong types, huge window sizes, missing arguments, unknown facilities. Each
# gets a clear error and nothing is created half-way.
set -uo pipefail
BIN="${1:?path to orbelune-design}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/common.sh"
desktop_test_setup facilities facilities.js

run_until_reported "$BIN"

fail=0
expect() { if grep -q -- "$1" "$2"; then echo "ok   $1"; else echo "FAIL $1 (in $2)"; fail=1; fi; }
for name in huge-width string-height missing-label filters-not-list filter-extension confirm-message menu-text \
            close-label link-type unknown args-array no-window-left good-request-creates; do
  expect "/ok/$name" "$WORK/osc.txt"
done
expect "/done" "$WORK/osc.txt"
if grep -q "/bad/" "$WORK/osc.txt"; then echo "FAIL some cases answered wrongly:"; grep "/bad/" "$WORK/osc.txt"; fail=1; fi
# No dialog was ever shown: only the main window's title is on the screen.
if grep -q '"Open"\|"Save"\|"Orbelune Design" .*Sure' "$WORK/windows.txt"; then echo "FAIL a dialog was created"; fail=1; fi
if ((fail)); then echo "--- app output"; cat "$WORK/app.log"; echo "--- osc"; cat "$WORK/osc.txt"; fi
exit $fail
