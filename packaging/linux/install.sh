#!/bin/sh
# Installs this Orbelune Design folder for the current user, without root:
#   ~/.local/share/orbelune-design/versions/VERSION   the program
#   ~/.local/share/orbelune-design/current            link to the version in use (the updater switches it)
#   ~/.local/bin/orbelune-design                      link to current/orbelune-design
# plus the menu entry, icons and file types under ~/.local/share.
# Run it again from a newer folder to install that version; --uninstall removes it all
# (projects and settings in the data folder stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
root=$data/orbelune-design
bin=$HOME/.local/bin
app_id=design.orbelune.app

if [ "${1:-}" = "--uninstall" ]; then
  rm -rf "$root" "$bin/orbelune-design" "$data/applications/$app_id.desktop" "$data/mime/packages/$app_id.xml" \
         "$data/metainfo/$app_id.metainfo.xml"
  find "$data/icons/hicolor" -name "$app_id.*" -delete 2>/dev/null || true
  update-mime-database "$data/mime" >/dev/null 2>&1 || true
  update-desktop-database "$data/applications" >/dev/null 2>&1 || true
  echo "Orbelune Design removed."
  exit 0
fi

version=$("$here/orbelune-design" --version | awk '{print $NF}')
case $version in *[!0-9.]*|'') echo "This folder holds no working Orbelune Design program." >&2; exit 1;; esac

mkdir -p "$root/versions" "$bin" "$data/applications" "$data/mime/packages" "$data/metainfo"
staging=$root/versions/.incoming-$version
rm -rf "$staging"
mkdir "$staging"
cp -a "$here/." "$staging/"
rm -rf "$root/versions/$version"
mv "$staging" "$root/versions/$version"
ln -sfn "versions/$version" "$root/.current.new"
mv -T "$root/.current.new" "$root/current"
ln -sfn "$root/current/orbelune-design" "$bin/orbelune-design"

share=$root/current/share
sed "s|^Exec=[^ ]*|Exec=$bin/orbelune-design|" "$share/applications/$app_id.desktop" > "$data/applications/$app_id.desktop"
cp "$share/mime/packages/$app_id.xml" "$data/mime/packages/"
cp "$share/metainfo/$app_id.metainfo.xml" "$data/metainfo/"
(cd "$share/icons" && find hicolor -type f) | while read -r icon; do
  mkdir -p "$data/icons/$(dirname "$icon")"
  cp "$share/icons/$icon" "$data/icons/$icon"
done
update-mime-database "$data/mime" >/dev/null 2>&1 || true
update-desktop-database "$data/applications" >/dev/null 2>&1 || true
command -v xdg-mime >/dev/null 2>&1 && xdg-mime default "$app_id.desktop" application/x-orbelune-project application/x-orbelune-playshow || true
echo "Orbelune Design $version installed: $bin/orbelune-design"
