#!/usr/bin/env bash
# The Debian package as a user meets it: built with CPack from this build
# folder, checked by lintian, desktop-file-validate and appstreamcli,
# installed with apt-get, started from its menu entry's command with a project
# (which the window then shows as open), and the file types resolved by
# xdg-mime. The package is removed again at the end. Needs root.
set -uo pipefail
BUILD="${1:?build folder}"
SRC="${2:?source folder}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/common.sh"
packaging_test_setup package opened.js
APP_ID=design.orbelune.app

[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }

rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB > "$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; exit 1; }
DEB=$(ls "$BUILD"/packages/*.deb)
echo "package: $DEB"

lintian --tag-display-limit 0 "$DEB" > "$WORK/lintian.txt" 2>&1
cat "$WORK/lintian.txt"
expect "lintian reports no errors" '! grep -q "^E:" "$WORK/lintian.txt"'

trap 'apt-get purge -y -q orbelune-design >/dev/null 2>&1; kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$DEB" > "$WORK/apt.log" 2>&1
expect "apt-get installs the package" '[ $? = 0 ] || { cat "$WORK/apt.log"; false; }'
DESKTOP=/usr/share/applications/$APP_ID.desktop
expect "the menu entry is valid" 'desktop-file-validate "$DESKTOP"'
expect "the AppStream metadata is valid" 'appstreamcli validate --no-net "/usr/share/metainfo/$APP_ID.metainfo.xml" > "$WORK/as.txt" 2>&1 || { cat "$WORK/as.txt"; false; }'
for size in 16 24 32 48 64 128 256 512; do
  expect "icon ${size}x${size}" '[ -s "/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png" ]'
done
expect "the program answers its version" '/usr/bin/orbelune-design --version | grep -q "^Orbelune Design "'

# File types: a project and a play show file resolve to our entry. Without a
# desktop xdg-mime asks `file`, which knows no globs; a desktop asks GIO.
cp "$SRC/ui/fixtures/every-record.orbld" "$HOME/My Show.orbld"
echo '{}' > "$HOME/Show.orblp"
expect "a .orbld file is a project" '[ "$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$HOME/My Show.orbld")" = application/x-orbelune-project ]'
expect "a .orblp file is a play show" '[ "$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$HOME/Show.orblp")" = application/x-orbelune-playshow ]'
expect "projects open with the program" '[ "$(xdg-mime query default application/x-orbelune-project)" = "$APP_ID.desktop" ]'
expect "play shows open with the program" '[ "$(xdg-mime query default application/x-orbelune-playshow)" = "$APP_ID.desktop" ]'

# The menu entry's command with the project in place of %f, as a double-click runs it.
EXEC=$(sed -n 's/^Exec=//p' "$DESKTOP")
read -r -a CMD <<< "${EXEC% %f}"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$@" > "$WORK/app.log" 2>&1 &
  app=$!
  for i in $(seq 1 600); do grep -q "/opened" "$WORK/osc.txt" && break; sleep 0.1; done
  kill $app; wait $app 2>/dev/null
' _ "${CMD[@]}" "$HOME/My Show.orbld"
expect "the window opened the project given to it" 'grep -q "/opened .*My Show.orbld" "$WORK/osc.txt" || { cat "$WORK/app.log"; false; }'
exit $fail
