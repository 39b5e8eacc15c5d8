#!/usr/bin/env bash
# Builds the release artefacts from a clean copy of the committed tree:
#   OUT/orbelune-design_VERSION_ARCH.deb                  the Debian package (system install)
#   OUT/orbelune-design-VERSION-linux-ARCH.tar.gz         the program folder for per-user installs
#                                                         (and the archive the updater installs)
# With --sign KEY (a minisign secret key without a password) also
#   OUT/orbelune-design-VERSION-linux-ARCH.tar.gz.minisig
#   OUT/manifest.json   the update manifest (docs/updates.md); --url-base says where the archive will be served
#
# With --test-hooks the desktop windows run a test's script (for the tests that
# drive an installed release); never for a release that is handed out.
#
# With --build DIR the artefacts come from DIR, a build folder of this working
# tree (scripts/setup.sh's build, say), instead of a clean copy of the committed
# tree built in a folder of its own: the tests that install releases use it, so
# that a release costs the few files that show the version or the test hook,
# not a build from scratch. DIR's own version and test-hook settings are put
# back, and its program rebuilt, when the script ends.
#
# Usage: scripts/release.sh [--out DIR] [--version X.Y.Z] [--sign KEY] [--url-base https://...] [--notes TEXT]
#                           [--test-hooks] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
src_root=$(pwd)

out=$src_root/release
version=""
sign_key=""
url_base="https://updates.orbelune.design/releases"
notes=""
test_hooks=OFF
build_dir=""
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --sign) sign_key=$2; shift 2 ;;
    --url-base) url_base=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --test-hooks) test_hooks=ON; shift ;;
    --build) build_dir=$2; shift 2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/work
rm -rf "$work/export" "$work/stage" "$work/bundle"
# The packages' targets: the install step does not build everything first.
targets=(orbelune-design orbelune-design-engine orbelune_desktop orb_packaging_files)

# cache_value DIR NAME: a setting of a configured build folder.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

if [ -n "$build_dir" ]; then
  [ -f "$build_dir/CMakeCache.txt" ] || { echo "Not a configured build folder: $build_dir" >&2; exit 2; }
  build=$(cd "$build_dir" && pwd)
  [ "$(cache_value "$build" CMAKE_HOME_DIRECTORY)" = "$src_root" ] ||
    { echo "$build_dir is not a build folder of $src_root" >&2; exit 2; }
  src=$src_root
  # One build at a time in a folder: wait for any other (scripts/test.sh builds
  # the benchmarks there while the tests run), and hold it until put back.
  exec {build_lock}> "$build/.orb-build.lock"
  flock "$build_lock"
else
  mkdir -p "$work/export" "$work/src"
  src=$work/src
  build=$work/build
  # A clean tree: exactly what is committed, nothing of the working folder. It is
  # synced by content into the kept source folder, so that the kept build folder
  # rebuilds only what changed since the last release.
  git archive --format=tar HEAD | tar -x -C "$work/export"
  rsync -rlc --delete --exclude=/ui/node_modules --exclude=/ui/dist "$work/export/" "$src/"
  rm -rf "$work/export"
fi
if [ -z "$version" ]; then
  version=$(sed -n 's/^project(orbelune_design VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
fi
case $version in *[!0-9.]*|'') echo "Not a version: $version" >&2; exit 2 ;; esac

if [ -n "$build_dir" ]; then
  # The settings a release changes, put back as they were (unset ones unset).
  kept=()
  for name in ORB_VERSION ORB_TEST_HOOKS CMAKE_SKIP_INSTALL_ALL_DEPENDENCY; do
    if grep -q "^$name:" "$build/CMakeCache.txt"; then kept+=("-D$name=$(cache_value "$build" "$name")"); else kept+=("-U$name"); fi
  done
  restore() {
    cmake -S "$src" -B "$build" "${kept[@]}" >/dev/null && cmake --build "$build" --target "${targets[@]}" >/dev/null
  }
  trap 'restore || echo "Could not put back the settings of $build: ${kept[*]}" >&2' EXIT
  cmake -S "$src" -B "$build" -DORB_VERSION="$version" -DORB_TEST_HOOKS="$test_hooks" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
else
  # The UI bundle; packages come from the npm cache when they are there.
  (cd "$src/ui" && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund --prefer-offline >/dev/null; } && npm run build >/dev/null)
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORB_VERSION="$version" \
    -DORB_TEST_HOOKS="$test_hooks" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
cmake --build "$build" --target "${targets[@]}"

arch=$(uname -m)
platform=linux-$arch

# The Debian package.
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build/packages/"*_"$version"_*.deb)
cp "$deb" "$out/"

# The per-user folder: the program beside its engine and module, the desktop files under share/, install.sh.
stage=$work/stage
mkdir -p "$work"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
name=orbelune-design-$version
bundle=$work/bundle/$name
mkdir -p "$bundle"
cp -a "$stage/lib/orbelune-design/." "$bundle/"
cp -a "$stage/share" "$bundle/share"
rm -rf "$bundle/share/doc"
cp "$src/packaging/linux/install.sh" "$bundle/install.sh"
chmod 0755 "$bundle/install.sh"
archive=$out/$name-$platform.tar.gz
tar -C "$work/bundle" --owner=0 --group=0 --numeric-owner -czf "$archive" "$name"

if [ -n "$sign_key" ]; then
  minisign -S -s "$sign_key" -m "$archive" -x "$archive.minisig" -t "orbelune-design $version $platform" >/dev/null
  python3 - "$out/manifest.json" "$version" "$notes" "$platform" "$url_base/$(basename "$archive")" \
    "$(base64 -w0 "$archive.minisig")" "$(stat -c %s "$archive")" <<'PY'
import json, sys, datetime
path, version, notes, platform, url, sig, size = sys.argv[1:]
manifest = {
    "version": version,
    "notes": notes,
    "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {platform: {"url": url, "signature": sig, "size": int(size)}},
}
with open(path, "w") as f:
    json.dump(manifest, f, indent=2)
PY
fi
rm -rf "$work/stage" "$work/bundle"
echo "Built in $out (the build folder is kept in $build):"
ls -1 "$out" | grep -v '^work$' 
