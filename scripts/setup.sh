#!/usr/bin/env bash
# Installs everything the project needs on Debian 12, then builds the UI and the
# core (scripts/build.sh; ORB_SKIP_BUILD=1 installs only). Safe to run again: apt
# and npm skip what is already there, the builds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  nlohmann-json3-dev libboost-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsndfile1-dev libavformat-dev libavcodec-dev libavutil-dev librtaudio-dev libasound2-dev libpulse-dev libsoxr-dev libfftw3-dev
  libserialport-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool chromium
  liblo-tools pulseaudio pulseaudio-utils sox libsox-fmt-all ffmpeg espeak-ng minisign
  socat python3 rsync tshark ola librtmidi-dev jackd2
  dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi
  librsvg2-bin desktop-file-utils appstream lintian shared-mime-info xdg-utils
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The machine may bring its own Node.js; Debian's is only the fallback.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi

if [ "${ORB_SKIP_BUILD:-0}" != "1" ]; then
  ./scripts/build.sh
fi
