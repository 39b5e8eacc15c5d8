#!/usr/bin/env bash
# Updating a per-user install end to end: scripts/release.sh builds this
# version's archive and a newer one signed with minisign; the older one is
# installed with its install.sh; a loopback HTTPS server with its own
# certificate authority (settings.json's updateCaFile) offers the newer one.
# Under Xvfb the welcome screen's dialog installs it and the program restarts
# into it. Then a forged archive and a connection cut halfway: "Update failed:"
# is shown, the old version keeps running and nothing is left half-installed.
#   update_e2e.sh BUILD SOURCE [RELEASES]
# The releases are made from BUILD itself (release.sh --build), which costs the
# few files that show the version or the test hook; their archives go to
# RELEASES (BUILD/release-e2e). BUILD is put back as it was at the end, so
# nothing else may use it meanwhile (the test runs alone).
set -uo pipefail
BUILD="${1:?build folder}"
SRC="${2:?source folder}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/common.sh"
packaging_test_setup update update.js
TESTING="$SRC/src/update/testing"

OLD=$(sed -n 's/^project(orbelune_design VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
NEW=${OLD%.*}.$((${OLD##*.} + 1))
PLATFORM=linux-$(uname -m)

# The server first: the manifest carries its address.
"$TESTING/make_ca.sh" "$WORK"
echo '{}' > "$WORK/routes.json"
python3 "$TESTING/https_server.py" "$WORK/server.pem" "$WORK/server.key" "$WORK/routes.json" > "$WORK/port" &
for i in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
BASE="https://127.0.0.1:$(head -1 "$WORK/port")"

minisign -G -W -p "$WORK/release.pub" -s "$WORK/release.key" > /dev/null
REL="${3:-$BUILD/release-e2e}"
"$SRC/scripts/release.sh" --build "$BUILD" --out "$REL" --test-hooks > "$WORK/release-old.log" 2>&1 || { cat "$WORK/release-old.log"; exit 1; }
"$SRC/scripts/release.sh" --build "$BUILD" --out "$REL" --test-hooks --version "$NEW" --sign "$WORK/release.key" --url-base "$BASE/r" \
  --notes $'Faster start.\nSafer updates.' > "$WORK/release-new.log" 2>&1 || { cat "$WORK/release-new.log"; exit 1; }
OLD_ARCHIVE=$REL/orbelune-design-$OLD-$PLATFORM.tar.gz
NEW_ARCHIVE=$REL/orbelune-design-$NEW-$PLATFORM.tar.gz
python3 - "$NEW_ARCHIVE" "$WORK/forged.tar.gz" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x20
open(sys.argv[2], "wb").write(data)
PY

ROOT=$XDG_DATA_HOME/orbelune-design
install_old() {
  rm -rf "$ROOT" "$WORK/unpacked"
  mkdir -p "$WORK/unpacked"
  tar -xzf "$OLD_ARCHIVE" -C "$WORK/unpacked"
  "$WORK/unpacked/orbelune-design-$OLD/install.sh" > /dev/null
}
serve_archive() {  # FILE [MODE]
  python3 - "$WORK/routes.json" "$WORK/manifest.json" "/r/$(basename "$NEW_ARCHIVE")" "$1" "${2:-ok}" <<'PY'
import json, sys
routes, manifest, path, file, mode = sys.argv[1:]
json.dump({"/api/updater": {"file": manifest}, path: {"file": file, "mode": mode}}, open(routes, "w"))
PY
}
# What the page reported since the last run_app began.
reported() { tail -n +"$MARK" "$WORK/osc.txt"; }
run_app() {  # runs the installed program from its link until the script reports $1
  MARK=$(($(wc -l < "$WORK/osc.txt") + 1))
  export MARK
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$0" > "$WORK/app.log" 2>&1 &
    app=$!
    for i in $(seq 1 2400); do tail -n +"$MARK" "$WORK/osc.txt" | grep -q "$1" && break; sleep 0.1; done
    sleep 0.5
    kill $app; wait $app 2>/dev/null
  ' "$HOME/.local/bin/orbelune-design" "$1"
}
no_leftovers() {
  [ "$(readlink "$ROOT/current")" = "versions/$OLD" ] && [ "$(ls -A "$ROOT/versions")" = "$OLD" ] &&
    [ -z "$(ls -A "$ROOT/downloads" 2>/dev/null)" ]
}

mkdir -p "$XDG_DATA_HOME/design.orbelune.app"
python3 - "$XDG_DATA_HOME/design.orbelune.app/settings.json" "$BASE" "$WORK/release.pub" "$WORK/ca.pem" <<'PY'
import base64, json, sys
path, base, pub, ca = sys.argv[1:]
key = base64.b64encode(open(pub, "rb").read()).decode()
json.dump({"updateEndpoint": base, "updatePublicKey": key, "updateCaFile": ca}, open(path, "w"))
PY
cp "$REL/manifest.json" "$WORK/manifest.json"

# 1. A good update through the dialog, then the restart into it.
install_old
serve_archive "$NEW_ARCHIVE"
run_app "/no-update"
expect "the installed version is shown" 'reported | grep -q "/version .*ver $OLD\""'
expect "the dialog offers $NEW" 'reported | grep -q "/offered .*$NEW"'
expect "after the restart the welcome screen shows $NEW" 'reported | grep -q "/version .*ver $NEW\""'
expect "current is $NEW, previous is $OLD" '[ "$(readlink "$ROOT/current")" = "versions/$NEW" ] && [ "$(readlink "$ROOT/previous")" = "versions/$OLD" ]'
expect "no failure was shown" '! reported | grep -q "/failed\|/script-error"'

# 2. A forged archive, 3. a connection cut halfway: the failure box, the old version, nothing left over.
for case in forged cut; do
  install_old
  if [ $case = forged ]; then serve_archive "$WORK/forged.tar.gz"; else serve_archive "$NEW_ARCHIVE" cut; fi
  run_app "/still"
  expect "$case: Update failed: is shown" 'reported | grep -q "/failed s \"Update failed:"'
  expect "$case: the old version still runs" 'reported | grep -q "/still .*ver $OLD\""'
  expect "$case: nothing half-installed" no_leftovers
  reported | grep "/failed"
done
# A release as handed out has no test hook: its desktop module neither names
# the test-script variable nor runs the script. Built last, in the same folder
# (only the file with the hook is rebuilt), so it replaces this version's test archive.
# (Counted, not grep -q: with pipefail a grep that stops early fails the tar before it.)
hook_count() { tar -xzOf "$1" --wildcards "*/liborbelune_desktop.so" | grep -a -c ORBELUNE_DESKTOP_TEST_SCRIPT; }
expect "a test release's desktop module has the hook" '[ "$(hook_count "$OLD_ARCHIVE")" -gt 0 ]'
"$SRC/scripts/release.sh" --build "$BUILD" --out "$REL" > "$WORK/release-plain.log" 2>&1 || { cat "$WORK/release-plain.log"; exit 1; }
expect "a release's desktop module is in its archive" '[ "$(tar -tzf "$OLD_ARCHIVE" | grep -c "/liborbelune_desktop.so$")" = 1 ]'
expect "a release's desktop module has no test-script hook" '[ "$(hook_count "$OLD_ARCHIVE")" = 0 ]'

((fail)) && { echo "--- osc"; cat "$WORK/osc.txt"; echo "--- app"; tail -30 "$WORK/app.log"; }
exit $fail
